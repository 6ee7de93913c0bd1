#include "features/batch/batch.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "raster/depth.h"
#include "raster/parallel.h"
#include "save/formats.h"
#include "save/numbered.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace features::batch {

using utils::paths::to_path_utf8;

const utils::image_kinds::ExtensionSet& IMG_EXT = utils::image_kinds::extensions(utils::image_kinds::Kind::Picture);

namespace {

// Files decoded, processed and encoded ahead of the one being written, at
// most; the memory budget may allow fewer.
constexpr int kMaxAhead = 6;

// What one pixel of a file costs a conversion at its peak: the decoded RGBA
// samples and the working copies of orientation and processing beside them.
constexpr int64_t kBytesPerPixel = 6;

struct Converted {
    std::string bytes;
    std::string ext;
};

Converted convert_file(const std::string& path, const processing::ImageOptions& opt, const std::string& fmt,
                       int quality) {
    const std::string type = output_format(fmt, utils::paths::extension_of(path));
    // A 16-bit grey file is scaled to 8 bits; converting it would clip it to white.
    const raster::Image src = raster::to_8_bits(imaging::open_upright(to_path_utf8(path)));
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
        // Kept for the whole run (pasted entries stay listed after the page's
        // runs) and removed with its contents when the program ends.
        made->setAutoRemove(true);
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

int64_t _estimated_bytes(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return kBatchMemoryBudget;
    return int64_t(size.width()) * size.height() * kBytesPerPixel;
}

BatchWorker::BatchWorker(QStringList files, processing::ImageOptions opt, std::string folder, std::string fmt,
                         int quality, std::string keyword)
    : _files(std::move(files)),
      _opt(std::move(opt)),
      _folder(std::move(folder)),
      _fmt(std::move(fmt)),
      _quality(quality),
      _keyword(std::move(keyword)) {
    // Before a file: its progress line; after it: the tick.
    connect(
        this, &Job::step, this,
        [this](int position, int count, const QString& text) {
            if (text.isEmpty())
                emit tick(position, count);
            else
                emit progress(text);
        },
        Qt::DirectConnection);
    connect(
        this, &Job::completed, this, [this]() { emit done(_written, _failed); }, Qt::DirectConnection);
    connect(
        this, &Job::failed, this, [this]() { emit done(_written, int(_files.size()) - _written); },
        Qt::DirectConnection);
}

namespace {

// The conversions of one run: converter threads take the files in list order,
// each admitted only when the files within reach of the writer leave room for
// its estimated size in the budget (or nothing else runs), and leave their
// results for the writer.
class Ahead {
public:
    using Convert = std::function<Converted(int)>;
    using Estimate = std::function<int64_t(int)>;

    Ahead(int count, int reach, Convert convert, Estimate estimate)
        : _count(count), _reach(reach), _convert(std::move(convert)), _estimate(std::move(estimate)) {
        _slots.resize(size_t(count));
        const int threads = std::min(count, reach);
        for (int t = 0; t < threads; ++t) {
            try {
                _threads.emplace_back([this] { converter(); });
            } catch (const std::system_error&) {
                break;  // no thread to spare: fewer run ahead, or the writer converts
            }
        }
    }
    ~Ahead() {
        {
            std::lock_guard lock(_m);
            _quit = true;
        }
        _cv.notify_all();
        for (std::thread& t : _threads) t.join();
    }

    // The conversion of file `i`, waited for; rethrows its failure. Marks every
    // file before `i` as written.
    Converted take(int i) {
        std::unique_lock lock(_m);
        _written = i;
        _cv.notify_all();
        if (_threads.empty()) {
            lock.unlock();
            return _convert(i);
        }
        _cv.wait(lock, [&] { return _slots[size_t(i)].ready; });
        Slot slot = std::move(_slots[size_t(i)]);
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

private:
    struct Slot {
        Converted result;
        std::exception_ptr error;
        bool ready = false;
    };

    void converter() {
        std::unique_lock lock(_m);
        for (;;) {
            _cv.wait(lock, [&] { return _quit || _next >= _count || _next < _written + _reach; });
            if (_quit || _next >= _count) return;
            const int i = _next++;
            lock.unlock();
            const int64_t need = _estimate(i);
            lock.lock();
            // Admission keeps list order, so a large file is never passed over for ever.
            _cv.wait(lock,
                     [&] { return _quit || (_admit == i && (_running == 0 || _in_use + need <= kBatchMemoryBudget)); });
            if (_quit) return;
            ++_admit;
            ++_running;
            _in_use += need;
            // Beside other conversions, this one keeps its loops to its own thread.
            const bool alone = _running == 1;
            _cv.notify_all();
            lock.unlock();
            Slot done;
            try {
                raster::SingleThreaded solo(!alone);
                done.result = _convert(i);
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            lock.lock();
            --_running;
            _in_use -= need;
            _slots[size_t(i)] = std::move(done);
            _cv.notify_all();
        }
    }

    const int _count;
    const int _reach;
    const Convert _convert;
    const Estimate _estimate;
    std::vector<Slot> _slots;
    std::mutex _m;
    std::condition_variable _cv;
    int _next = 0;        // the next file a converter takes
    int _admit = 0;       // the next file allowed to start
    int _written = 0;     // files the writer is done with
    int _running = 0;     // conversions running now
    int64_t _in_use = 0;  // their estimated bytes
    bool _quit = false;
    std::vector<std::thread> _threads;  // last: started once everything above exists
};

}  // namespace

void BatchWorker::work(const utils::jobs::StopToken& stop) {
    const int n = int(_files.size());
    _written = _failed = 0;
    const int reach = std::clamp(QThread::idealThreadCount(), 1, kMaxAhead);
    Ahead ahead(
        n, reach, [this](int i) { return convert_file(_files[i].toStdString(), _opt, _fmt, _quality); },
        [this](int i) { return _estimated_bytes(_files[i].toStdString()); });
    for (int i = 0; i < n && !stop; ++i) {
        try {
            const std::string path = _files[i].toStdString();
            const std::string name = utils::paths::file_name_of(path);
            report(i, n, QStringLiteral("처리 중... %1/%2  %3").arg(i + 1).arg(n).arg(QString::fromStdString(name)));
            const Converted c = ahead.take(i);
            const std::string ext = utils::paths::extension_of(path);
            const std::string base = imaging::sanitize(_keyword.empty() ? name.substr(0, name.size() - ext.size())
                                                                        : _keyword + std::to_string(i + 1));
            utils::savedir::write_new([&] { return imaging::available_path(_folder, base, c.ext); }, c.bytes);
            ++_written;
        } catch (...) {
            // Unreadable, not a picture, too large or not writable: counted, and the run goes on.
            ++_failed;
        }
        report(i + 1, n);
    }
}

}  // namespace features::batch
