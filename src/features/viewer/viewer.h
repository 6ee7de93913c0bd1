// The photo viewer without any widget: which files of a folder it lists and
// how their rows read, the one-line summary of a photo, and the worker that
// decodes one photo off the GUI thread.
#pragma once

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "raster/image.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>

namespace features::viewer {

// Accepted file extensions, lower case with the dot: eight picture formats
// and the camera RAW extensions.
const core::image_kinds::ExtensionSet& EXT();

// Decodes one photo (RAW files developed, EXIF orientation applied) into an
// RGBA image on its own thread and emits ok once: the image, or an empty image
// when the file cannot be opened, with the path it was made for.
class LoadWorker : public core::jobs::Job {
    Q_OBJECT
public:
    explicit LoadWorker(QString path);
    const QString& path() const { return _path; }

signals:
    void ok(const raster::Image& image, const QString& path);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    QString _path;
    raster::Image _image;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The folder's entries with an accepted extension, as full paths, in plain
// character-code order of their names (upper case before lower case, no
// natural number order). Entries are not checked for being files. Nothing
// when the folder cannot be listed.
std::optional<QStringList> photo_paths(const QString& folder);
// The list row of a photo: its file name as shown, and "  [RAW]" after a RAW
// file's.
QString row_label(const QString& path);
// The summary line of a decoded photo: pixel size, file size in KB, then the
// camera (EXIF Make and Model) and the date (EXIF DateTime) when present,
// joined by "  ·  ".
QString exif_summary(const QString& path, const raster::Image& image);

}  // namespace detail

}  // namespace features::viewer
