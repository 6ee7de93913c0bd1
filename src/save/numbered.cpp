#include "save/numbered.h"

#include "core/jobs.h"
#include "core/paths.h"
#include "raster/parallel.h"
#include "save/savedir.h"
#include "toolkit/imaging_resize.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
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

namespace {

// One picture's finish and encoding; what it throws is kept for the caller,
// who rethrows it in the pictures' order.
class Encode final : public core::jobs::Job {
public:
    Encode(const raster::Image& picture, formats::Format format, const output::Options& options,
           const std::function<raster::Image(const raster::Image&)>& finish, bool alone)
        : _picture(picture), _format(format), _options(options), _finish(finish), _alone(alone) {}
    // Dropped while queued or running (a failure ends the run early): the
    // work uses this object's members, so it is stopped and awaited here,
    // before they go, not only in the base.
    ~Encode() override {
        cancel();
        wait();
    }

    // After wait(): the encoded file, or rethrows what the work threw.
    const std::string& data() const {
        if (_failure) std::rethrow_exception(_failure);
        return _data;
    }

protected:
    void work(const core::jobs::StopToken& stop) override {
        if (stop.stop_requested()) return;
        // When enough others run beside it to fill the cores, each encoding
        // keeps its loops to its own thread; fewer pictures spread their loops.
        raster::SingleThreaded alone(_alone);
        try {
            _data = output::encode(_finish(_picture), _format, _options);
        } catch (...) {
            _failure = std::current_exception();
        }
    }

private:
    const raster::Image& _picture;
    formats::Format _format;
    const output::Options& _options;
    const std::function<raster::Image(const raster::Image&)>& _finish;
    bool _alone;
    std::string _data;
    std::exception_ptr _failure;
};

}  // namespace

int write_numbered(const std::vector<raster::Image>& images, const fs::path& folder, const std::string& keyword,
                   formats::Format format, const output::Options& options,
                   const std::function<raster::Image(const raster::Image&)>& finish) {
    const std::string ext(formats::extension(format));
    int written = 0;
    // A window of encodings runs ahead of the writes, so memory holds only a
    // few finished pictures at once.
    const size_t ahead = std::max(2u, std::thread::hardware_concurrency());
    std::deque<std::unique_ptr<Encode>> running;
    size_t queued = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        while (queued < images.size() && queued < i + ahead) {
            running.push_back(
                std::make_unique<Encode>(images[queued++], format, options, finish, images.size() >= ahead));
            running.back()->start();
        }
        const std::unique_ptr<Encode> encoded = std::move(running.front());
        running.pop_front();
        encoded->wait();
        // A failure here drops the encodings still running: each is stopped
        // and awaited as it goes.
        const std::string& data = encoded->data();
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
