// Opening one picture file for a page off the GUI thread: the file a dialog
// chose, or the first of a drop's files that opens. A large picture takes
// seconds to decode, and the window goes on answering meanwhile.
#pragma once

#include "core/image_kinds.h"
#include "raster/image.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>

class QWidget;

namespace widgets::picture_open {

// How a file is read: toolkit::imaging::open_image, or a page's own way on top of it.
using Decode = std::function<raster::Image(const std::filesystem::path& path)>;

// How a page's "이미지 열기" dialog goes: the files it lists, how the chosen
// one is read, and the warning for one that does not open: `failure_title`
// over "이미지를 열 수 없습니다.", and under it the Korean sentence for the
// failure's kind when `with_reason` (widgets::qt_helpers::report_failure).
struct Choice {
    core::image_kinds::Kind kind = core::image_kinds::Kind::Picture;
    QString failure_title = QStringLiteral("열기");
    bool with_reason = false;
    Decode decode;
};

// Opens pictures for one page or window, one request at a time: a newer
// request replaces an older one, whose picture or failure then never arrives.
// Keep it as a member of `page`, to which the results come on the GUI thread.
class Opener {
public:
    using Opened = std::function<void(const raster::Image& image, const QString& path)>;
    using Failed = std::function<void(const std::exception& failure)>;

    explicit Opener(QWidget* page) : _page(page) {}
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    // Opens the first of `paths` that opens (by `decode`, else
    // toolkit::imaging::open_image: RAW files developed, EXIF orientation
    // applied) on the jobs pool and hands it with its path to `opened`; when
    // none opens, `failed` has what the last one threw, or what `opened` threw.
    // Nothing comes once the page has gone.
    void open(const QStringList& paths, Opened opened, Failed failed, Decode decode = {});
    // "이미지 열기" as `choice` says, then open of the chosen file.
    void choose(Opened opened, Choice choice = {});

private:
    QWidget* _page;
    uint64_t _latest = 0;
};

}  // namespace widgets::picture_open
