#include "save/numbered.h"

#include "core/paths.h"
#include "save/savedir.h"
#include "toolkit/imaging_resize.h"

#include <filesystem>

namespace save::numbered {

namespace fs = std::filesystem;

const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

bool has_image_ext(std::string_view path) { return IMG_EXT.contains(core::paths::extension_of(core::paths::to_path_utf8(path))); }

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
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string data = output::encode(finish(images[i]), format, options);
        const std::string base = keyword + std::to_string(i + 1);
        try {
            save::savedir::write_new(
                [&] { return core::paths::to_utf8(toolkit::imaging::available_path(folder, base, ext)); }, data);
            ++written;
        } catch (const raster::Error&) {
            // No permission, disk full, a bad name: this picture is left out.
        }
    }
    return written;
}

}  // namespace save::numbered
