// The image optimiser: makes single picture files lighter for blog posts by
// narrowing them to a maximum width and encoding them again (PNG finished by
// the lossless PNG optimiser, JPEG or WebP), written over the source or as a
// new "_min" file. `Worker` runs it over a list of files on its own thread.
#pragma once

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "save/formats.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace features::optimize {

// The file extensions the optimisation page accepts (lower case, with the dot).
extern const core::image_kinds::ExtensionSet& EXT;
using core::paths::extension_of;
using core::paths::file_name_of;

// The JPEG and lossy WebP quality of optimize_image for a caller that leaves
// it out, in percent.
inline constexpr int DEFAULT_QUALITY = 85;
// What a fresh page offers, and so what a run with untouched widgets uses: a
// little lighter than the function's own default, for blog posts.
inline constexpr int PAGE_QUALITY = 82;

struct OptimizeOptions {
    bool overwrite = false;  // replace the source when the extension stays
    int max_width = 0;       // 0: no resizing
    save::formats::Output out_format = save::formats::Output::Keep;
    int quality = DEFAULT_QUALITY;  // JPEG, and lossy WebP
    int png_level = 4;  // the PNG optimiser's level
    bool webp_lossless = true;
};

struct OptimizeResult {
    int64_t before = 0;    // bytes of the source
    int64_t after = 0;     // bytes written (== before when the source's bytes were kept)
    std::string out_path;  // UTF-8
    // Encoding again in the source's own format did not make it smaller: the
    // result holds the source's bytes (in place: the source stays untouched).
    bool kept_source = false;
};

// Optimises the picture file `path`. `out_dir` empty: beside the source.
// The output keeps the source's EXIF as save::output::kept_exif states (no
// GPS tags, the width and height of the pixels written), without the embedded
// thumbnail once the picture was turned upright or narrowed.
// When the output keeps the source's format and size in pixels and the new
// bytes are not smaller, the source's own bytes are the result where its EXIF
// needs no change; where it does, a JPEG's own compressed picture with only
// its metadata rewritten (jpeg_with_exif) is, when smaller than the new bytes:
// a result is never larger than a source it could simply copy or rewrite.
// Nothing is written before the new file's bytes are complete; files are
// written through a temporary file and a rename, and only the source itself is
// ever replaced. Throws raster::Error (with the failing step's message) on any
// failure; every file is then as it was.
OptimizeResult optimize_image(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                              const OptimizeOptions& opts);

// The options of one run, as the page reads them from its widgets.
struct WorkerOptions {
    std::filesystem::path out_dir;  // empty: beside each source
    bool overwrite = false;
    int max_width = 0;
    save::formats::Output fmt = save::formats::Output::Keep;
    int quality = DEFAULT_QUALITY;
    int level = 4;
    bool webp_lossless = true;
};

// Runs optimize_image over a fixed list of files until the list ends or the
// run is cancelled. The next few files are encoded side by side on the
// machine's cores, as many as their estimated memory fits a budget; files are
// written and reported in list order, so a run writes what a strictly
// one-by-one run writes. Create it without a parent and keep it
// (widgets::qt_helpers::keep_alive) until it has finished; it never touches a
// widget.
class Worker : public core::jobs::Job {
    Q_OBJECT
public:
    Worker(QStringList paths, WorkerOptions opts);

signals:
    // File name, bytes before, bytes after: a file was optimised.
    // `kept`: the source's bytes were kept (OptimizeResult::kept_source).
    void one(const QString& name, qint64 before, qint64 after, bool kept);
    // Emitted once after the last file, whatever happened to the files.
    void done();
    // File name, error text: a file failed.
    void fail(const QString& name, const QString& error);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    const QStringList _paths;
    const WorkerOptions _o;
};

}  // namespace features::optimize
