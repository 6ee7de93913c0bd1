#include "features/batch/batch.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "raster/depth.h"
#include "save/formats.h"
#include "save/numbered.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace features::batch {

const std::set<std::string, std::less<>> _IMG_EXT = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp"};

namespace {

// Files decoded, processed and encoded ahead of the one being written. Each
// holds a decoded phone photo for a moment, so the count stays modest.
constexpr int kMaxAhead = 6;

std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

struct Converted {
    std::string bytes;
    std::string ext;
};

Converted convert_file(const std::string& path, const processing::ImageOptions& opt, const std::string& fmt,
                       int quality) {
    const std::string type = output_format(fmt, utils::paths::extension_of(path));
    // A 16-bit grey file is scaled to 8 bits; converting it would clip it to white.
    const raster::Image src = raster::to_8_bits(imaging::open_upright(from_utf8(path)));
    const raster::Image out = processing::process_image(src, opt);
    std::string bytes = type == "WEBP" ? raster::encode(out, {.format = "WEBP", .quality = quality, .method = 6})
                                       : numbered::encode_output(out, type, quality, true);
    return {std::move(bytes), formats::FMT_EXT.at(type)};
}

}  // namespace

std::string _paste_dir() {
    static std::mutex guard;
    static std::unique_ptr<QTemporaryDir> dir;
    std::lock_guard lock(guard);
    if (!dir || !QFileInfo(dir->path()).isDir()) {
        // A folder of our own with a random name, made readable by this user
        // only: nobody else can plant files or links in it.
        auto made = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Tolvi-Pindo-paste-XXXXXX")));
        if (!made->isValid()) throw raster::Error("cannot make the paste folder: " + made->errorString().toStdString());
        made->setAutoRemove(false);  // pasted entries stay listed after the page's runs
        dir = std::move(made);
    }
    return dir->path().toStdString();
}

std::string _default_folder() { return utils::savedir::folder("batch", false); }

std::string output_format(const std::string& fmt, const std::string& source_ext) {
    const std::string type = formats::output_format(fmt == KEEP_FORMAT ? formats::KEEP_FORMAT : fmt, source_ext);
    if (!formats::FMT_EXT.contains(type)) throw raster::Error("unknown output format '" + type + "'");
    return type;
}

BatchWorker::BatchWorker(QStringList files, processing::ImageOptions opt, std::string folder, std::string fmt,
                         int quality, std::string keyword)
    : _files(std::move(files)),
      _opt(std::move(opt)),
      _folder(std::move(folder)),
      _fmt(std::move(fmt)),
      _quality(quality),
      _keyword(std::move(keyword)) {}

void BatchWorker::run() {
    const int n = int(_files.size());
    const int ahead = std::clamp(QThread::idealThreadCount(), 1, kMaxAhead);
    int written = 0, failed = 0;
    std::vector<std::future<Converted>> pending(static_cast<size_t>(n));
    auto job = [this](int i) {
        return [this, path = _files[i].toStdString()] { return convert_file(path, _opt, _fmt, _quality); };
    };
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < std::min(n, i + ahead); ++j) {
            if (pending[size_t(j)].valid()) continue;
            try {
                pending[size_t(j)] = std::async(std::launch::async | std::launch::deferred, job(j));
            } catch (...) {
                // No thread to spare: the file is converted here when its turn comes.
            }
        }
        try {
            const std::string path = _files[i].toStdString();
            const std::string name = utils::paths::file_name_of(path);
            emit progress(QStringLiteral("처리 중... %1/%2  %3").arg(i + 1).arg(n).arg(QString::fromStdString(name)));
            std::future<Converted> result = std::move(pending[size_t(i)]);
            const Converted c = result.valid() ? result.get() : job(i)();
            const std::string ext = utils::paths::extension_of(path);
            const std::string base = imaging::sanitize(_keyword.empty() ? name.substr(0, name.size() - ext.size())
                                                                        : _keyword + std::to_string(i + 1));
            utils::savedir::write_new([&] { return imaging::available_path(_folder, base, c.ext); }, c.bytes);
            ++written;
        } catch (...) {
            // Unreadable, not a picture, too large or not writable: counted, and the run goes on.
            ++failed;
        }
        emit tick(i + 1, n);
    }
    emit done(written, failed);
}

}  // namespace features::batch
