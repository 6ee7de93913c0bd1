#include "save/numbered.h"

#include "core/ahead.h"
#include "core/paths.h"
#include "save/savedir.h"
#include "toolkit/imaging_resize.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

namespace save::numbered {

namespace fs = std::filesystem;

const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

bool has_image_ext(const std::filesystem::path& path) { return IMG_EXT.contains(core::paths::extension_of(path)); }

void make_folder(const fs::path& p) {
    fs::create_directories(p);
    // create_directories accepts a path that exists as a file on some systems.
    if (!fs::is_directory(p))
        throw fs::filesystem_error("cannot create the folder", p, std::make_error_code(std::errc::not_a_directory));
}

int write_numbered(const std::vector<raster::Image>& images, const fs::path& folder, const std::string& keyword,
                   formats::Format format, const output::Options& options,
                   const std::function<raster::Image(const raster::Image&)>& finish) {
    const std::string ext(formats::extension(format));
    int written = 0;
    // Encodings run ahead of the writes on the cores, a window of them at a
    // time, so memory holds only a few finished pictures at once.
    const int cores = std::max(2, int(std::thread::hardware_concurrency()));
    core::jobs::Ahead<std::string> ahead(
        int(images.size()), cores, cores, std::numeric_limits<int64_t>::max(),
        [&](int i) { return output::encode(finish(images[size_t(i)]), format, options); },
        [](int) { return int64_t(0); });
    for (size_t i = 0; i < images.size(); ++i) {
        // A failure rethrown here ends the run; the encodings still running
        // finish before `ahead` goes.
        const std::string data = ahead.take(int(i));
        const std::string base = keyword + std::to_string(i + 1);
        try {
            save::savedir::write_new([&] { return toolkit::imaging::available_path(folder, base, ext); }, data);
            ++written;
        } catch (const raster::Error&) {
            // No permission, disk full, a bad name: this picture is left out.
        }
    }
    return written;
}

}  // namespace save::numbered
