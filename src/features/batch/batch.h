// Batch conversion: a fixed list of picture files goes through the blog save
// pipeline and is written in one format into one folder, on a worker thread.
// The batch page (batch_page.h) gathers the list and the options.
#pragma once

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "save/formats.h"
#include "save/processing.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace features::batch {

// The file extensions the batch page takes (lower case, with the dot).
extern const core::image_kinds::ExtensionSet& IMG_EXT;

// The quality a fresh batch page offers for JPEG and WebP, in percent.
inline constexpr int DEFAULT_QUALITY = 88;

// Converts its own copy of the list, in list order. Progress counts the files
// whose conversion has ended, written or not, as they end: `progress` first
// says "처리 중... 0/n" with the first file's name, and each file's end gives
// `progress` with the new count and the name of the first file still to end,
// then `tick` with the same count, so that a bar and the text never disagree.
// `done` comes once at the end, even when files failed (a cancelled run ends
// after the file being written, counting only the files it reached). Decoding,
// processing and encoding of the next few files run ahead on the machine's
// cores, as many at once as their estimated peaks and the converted files
// waiting for the writer fit a memory budget (always at least one); names are
// chosen and files written in list order, so a run's outputs are those of a
// strictly one-by-one run. Create it without a parent and keep it
// (widgets::qt_helpers::keep_alive) until it has finished.
class BatchWorker : public core::jobs::Job {
    Q_OBJECT
public:
    // `folder` must exist; `output` one format for all files or each file's own
    // type (save::formats::resolve); `keyword` already cleaned (possibly
    // empty: outputs are then named after their sources).
    BatchWorker(QStringList files, save::processing::ImageOptions opt, std::filesystem::path folder,
                save::formats::Output output, int quality, std::string keyword);

signals:
    void progress(const QString& text);
    void tick(int position, int count);
    void done(int written, int failed);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    const QStringList _files;
    const save::processing::ImageOptions _opt;
    const std::filesystem::path _folder;
    const save::formats::Output _output;
    const int _quality;
    const std::string _keyword;
    int _written = 0;
    int _failed = 0;
};

// The least memory a batch lets its conversions in flight hold, by their
// estimated peaks; one conversion always runs, whatever its size.
inline constexpr int64_t kBatchMemoryBudget = int64_t(320) << 20;
// What each core adds to that: a 48-megapixel JPEG made an 860-pixel-high JPEG
// is decoded at a quarter of its sides beside its file, about 26 MiB.
inline constexpr int64_t kMemoryPerCore = int64_t(32) << 20;

// Internals of this folder, for its own code and its tests.
namespace detail {

// The folder that holds pasted and dropped picture data, private to this user
// (made once per program run under the system's temporary folder, readable by
// nobody else, made anew should it disappear, and removed with its contents
// when the program ends). Throws raster::Error
// when it cannot be made.
std::filesystem::path paste_dir();
// Removes the paste folder once it holds nothing, so that no empty folder of
// ours stays behind while the program runs on.
void release_paste_dir();
// The batch folder of the save root, as the settings name it now; not created.
std::filesystem::path default_folder();
// The budget of a run on `cores` cores: enough that every core converts.
int64_t memory_budget(int cores);
// The estimated memory one conversion of the picture file `path` with `opt` into `output` holds at its peak, from its
// header's pixel size and, for a JPEG, the reduced size it is decoded at: the decoded picture, and beside it the
// largest of its file's bytes, the working copy with the resize's target, and the result with what its encoding holds.
// A file whose header cannot be read is estimated at the whole budget, so it runs alone.
int64_t estimated_bytes(const std::filesystem::path& path, const save::processing::ImageOptions& opt = {},
                        save::formats::Output output = save::formats::Output::Keep);

}  // namespace detail

}  // namespace features::batch
