/*
 * Builds the paste-and-save page and carries pictures from the clipboard, a drop, the file dialog
 * or a screen capture to the numbered save. Each way in ends in _add_item, which appends to
 * `_images` and to the gallery in step, so that one row number indexes both; rotating, removing
 * and clearing keep that pairing. A capture first goes through _leave_screen and comes back
 * through _on_captured, which restores the window before the picture is added. Saving copies the
 * pictures and the option values on the GUI thread and hands them to a job, by way of the
 * watermark opener when the watermark field names a file.
 */
#include "features/paste_save/ui/paste_save_page.h"

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "features/paste_save/capture.h"
#include "features/paste_save/paste_save.h"
#include "platform/platform.h"
#include "platform/portal_screenshot.h"
#include "raster/geometry.h"
#include "save/formats.h"
#include "save/processing.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"
#include "widgets/thumbgrid.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>

namespace features::paste_save {

using core::paths::to_path;

using widgets::qt_helpers::run_action;
namespace scaffold = widgets::page_scaffold;

namespace {

// The number is the 1-based place in the gallery and the size is that of the full picture, not of
// its thumbnail: a first picture of 1920 by 1080 reads "#1  1920×1080".
QString caption(int number, const raster::Image& img) {
    return QStringLiteral("#%1  %2×%3").arg(number).arg(img.width()).arg(img.height());
}

// One wording for pasting, dropping, choosing files and capturing, which all hand it to
// run_action.
const QString ADD_FAILED = QStringLiteral("사진을 추가하는 중 문제가 발생했습니다.");

// The desktop's own way to put a screenshot on the clipboard, as the page's
// texts name it: Windows has its snipping shortcut; elsewhere the page's own
// capture button and the desktop's Print Screen key.
QString capture_hint() {
    if (platform::windows_desktop())
        return QStringLiteral("📸 영역 캡처로 화면을 바로 잘라 담거나, Win + Shift + S 캡처 후 Ctrl + V. 파일 "
                              "드래그도 됩니다.");
    return QStringLiteral("📸 영역 캡처로 화면을 바로 잘라 담거나, %1 키로 캡처 후 Ctrl + V. 파일 드래그도 됩니다.")
        .arg(platform::capture_shortcut());
}

// Shown by pasted() when the delivery holds neither an image nor a path.
QString empty_clipboard_text() {
    if (platform::windows_desktop())
        return QStringLiteral("클립보드에 이미지가 없습니다. Win + Shift + S로 캡처한 뒤 다시 시도하세요.");
    return QStringLiteral("클립보드에 이미지가 없습니다. 📸 영역 캡처 버튼이나 %1 키로 캡처한 뒤 다시 시도하세요.")
        .arg(platform::capture_shortcut());
}

}  // namespace

PasteSavePage::PasteSavePage() : Page({.drops = scaffold::Takes::FilesAndImages, .paste = true}) {
    QVBoxLayout* root = scaffold::page_column(this, {18, 12, 10});
    root->addWidget(_header_card());
    // Only the gallery has a stretch factor, so it takes the spare height while the cards above
    // and below keep theirs.
    root->addWidget(_gallery(), 1);
    root->addWidget(_options_card());

    // Needs the label made by _header_card, so it has to follow the cards.
    _refresh_count();
}

// The handlers reach `_list` only when a button is pressed, which is why the header can be built
// before _gallery has created it.
QFrame* PasteSavePage::_header_card() {
    const scaffold::Header head = header(
        {.title = QStringLiteral("붙여넣기 저장"),
         .hint = capture_hint(),
         .margins = {18, 10, 6},
         .title_in_row = true,
         .buttons = {{QStringLiteral("붙여넣기"), "Primary", [this] { _paste_from_clipboard(); }},
                     {QStringLiteral("📸 영역 캡처"), "Secondary", [this] { _capture_region(); }},
                     {QStringLiteral("🖥 전체 캡처"), "Secondary", [this] { _capture_full(); }},
                     {QStringLiteral("사진 추가"), "Secondary", [this] { _add_files_dialog(); }},
                     {QStringLiteral("선택 삭제"), "Secondary", [this] { _remove_selected(); }},
                     {QStringLiteral("전체 삭제"), "Secondary", [this] { _clear_all(); }}},
         .wrap_row = true});
    widgets::flow_layout::FlowLayout* row = head.flow;
    // Index 1 is the region capture in the order of the list above; a button inserted before it
    // would shift this tooltip to the wrong one.
    head.buttons[1]->setToolTip(QStringLiteral("화면에서 원하는 영역을 드래그해 바로 캡처 (Esc 취소)"));

    // The rotation buttons wrap with their label.
    const auto turn = widgets::qt_helpers::rotate_buttons([this](bool cw) { _rotate_selected(cw); });
    row->addWidget(scaffold::together({scaffold::muted(QStringLiteral("회전")), turn[0], turn[1]}));

    _count_label = scaffold::muted(QStringLiteral("0장"));
    row->addWidget(_count_label);
    return head.frame;
}

QListWidget* PasteSavePage::_gallery() {
    _list = new widgets::thumbgrid::ThumbView(QSize(150, 150));
    _list->setObjectName(QStringLiteral("gallery"));
    // The icon view would take drops of its own; files dropped on it belong to the page.
    _list->setAcceptDrops(false);
    // A scroll area receives drags through its viewport, a widget with a drop flag of its own, so
    // the flag is cleared on both.
    _list->viewport()->setAcceptDrops(false);

    // The shortcut keeps Qt's default context, so the key answers while the page's window is
    // active and not just while the gallery has the focus.
    auto* del = new QShortcut(QKeySequence::Delete, _list);
    connect(del, &QShortcut::activated, this, &PasteSavePage::_remove_selected);
    return _list;
}

// The range goes in before the value, because a spin box clamps to the range it has, 0 to 99 at
// first. Set the other way round, the height's 800 would be cut to 99 and then lifted to the
// minimum of 100.
QSpinBox* PasteSavePage::_spin(int lo, int hi, int val, int step, int width, const QString& suffix) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(val);
    s->setSingleStep(step);
    s->setMinimumWidth(width);
    if (!suffix.isEmpty()) s->setSuffix(suffix);
    return s;
}

QLabel* PasteSavePage::_section(const QString& title) {
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("font-weight:700; color:") + QLatin1String(widgets::theme::TEXT) +
                         QStringLiteral("; margin-top:2px;"));
    return label;
}

// Builds the rows from top to bottom with their starting values. No handler tracks later changes:
// _save_all reads the controls when the save button is pressed.
QFrame* PasteSavePage::_options_card() {
    const scaffold::Card card = scaffold::column_card({18, 10, 6});
    QVBoxLayout* col = card.column;

    QHBoxLayout* r1 = scaffold::row();
    _folder_edit = new QLineEdit;
    _folder_edit->setObjectName(QStringLiteral("folder"));
    // Passes the lookup rather than its result, so that the path can be worked out again later.
    widgets::qt_helpers::follow_save_root(_folder_edit,
                                          [] { return core::paths::to_qstring(detail::default_folder()); });
    scaffold::add_options(r1, {{QStringLiteral("저장 폴더"), _folder_edit, 1}});
    scaffold::add_buttons(r1, this, {{QStringLiteral("찾기"), "Secondary", [this] { _browse_folder(); }}});
    col->addLayout(r1);

    QHBoxLayout* r2 = scaffold::row();
    _keyword_edit = new QLineEdit(DEFAULT_KEYWORD);
    _keyword_edit->setObjectName(QStringLiteral("keyword"));
    _keyword_edit->setMaximumWidth(150);
    _height_spin = _spin(100, 6000, 800, 50, 84, QStringLiteral(" px"));
    _height_spin->setObjectName(QStringLiteral("height"));
    _format_combo = new QComboBox;
    _format_combo->setObjectName(QStringLiteral("format"));
    // Only JPEG and PNG are offered here. _save_all reads the choice back as a Format through
    // combo_id, not from the visible text.
    widgets::qt_helpers::fill_combo(
        _format_combo, save::formats::choices(std::array{save::formats::Format::Jpeg, save::formats::Format::Png}));
    _quality_spin = _spin(50, 100, 92, 1, 68, QStringLiteral(" %"));
    _quality_spin->setObjectName(QStringLiteral("quality"));
    scaffold::add_options(r2, {{QStringLiteral("파일명 키워드"), _keyword_edit},
                               {QStringLiteral("세로"), _height_spin},
                               {QStringLiteral("형식"), _format_combo},
                               {QStringLiteral("품질"), _quality_spin}});
    r2->addStretch(1);
    col->addLayout(r2);

    col->addWidget(_section(QStringLiteral("이미지 옵션")));
    auto* r3 = new widgets::flow_layout::FlowLayout(10);
    _border_spin = _spin(0, 60, 0, 1, 70, QStringLiteral(" px"));
    _border_spin->setObjectName(QStringLiteral("border"));
    _flip_chk = new QCheckBox(QStringLiteral("좌우 반전"));
    _flip_chk->setObjectName(QStringLiteral("flip"));
    _crop_chk = new QCheckBox(QStringLiteral("랜덤 크롭 3~7%"));
    _crop_chk->setObjectName(QStringLiteral("crop"));
    _bright_spin = _spin(50, 150, 100, 5, 72, QStringLiteral(" %"));
    _bright_spin->setObjectName(QStringLiteral("brightness"));
    _sharp_combo = new QComboBox;
    _sharp_combo->setObjectName(QStringLiteral("sharpness"));
    widgets::qt_helpers::fill_combo(_sharp_combo, save::processing::SHARPEN);
    _reduce_chk = new QCheckBox(QStringLiteral("용량 줄이기"));
    _reduce_chk->setObjectName(QStringLiteral("reduce"));
    _reduce_chk->setChecked(true);
    scaffold::add_options(r3, {{QStringLiteral("노란 테두리"), _border_spin},
                               {{}, _flip_chk},
                               {{}, _crop_chk},
                               {QStringLiteral("밝기"), _bright_spin},
                               {QStringLiteral("선명도"), _sharp_combo},
                               {{}, _reduce_chk}});
    col->addLayout(r3);

    col->addWidget(_section(QStringLiteral("워터마크 (선택)")));
    QHBoxLayout* r4 = scaffold::row();
    // One field serves two purposes: _save_all opens the text as a picture when it names an
    // existing file, and otherwise draws the text itself.
    _wm_edit = new QLineEdit;
    _wm_edit->setObjectName(QStringLiteral("watermark"));
    _wm_edit->setPlaceholderText(QStringLiteral("PNG 경로, 또는 텍스트(예: ⓒ내블로그)"));
    _wm_width_spin = _spin(20, 3000, 300, 10, 78, QStringLiteral(" px"));
    _wm_width_spin->setObjectName(QStringLiteral("wm_width"));
    _wm_op_spin = _spin(1, 100, 70, 5, 66, QStringLiteral(" %"));
    _wm_op_spin->setObjectName(QStringLiteral("wm_opacity"));
    _wm_pos_combo = new QComboBox;
    _wm_pos_combo->setObjectName(QStringLiteral("wm_position"));
    widgets::qt_helpers::fill_combo(_wm_pos_combo, save::processing::WM_POSITIONS);
    _wm_margin_spin = _spin(0, 500, 30, 5, 66, QStringLiteral(" px"));
    _wm_margin_spin->setObjectName(QStringLiteral("wm_margin"));
    scaffold::add_options(r4, {{QStringLiteral("파일"), _wm_edit, 1}});
    scaffold::add_buttons(r4, this, {{QStringLiteral("찾기"), "Secondary", [this] { _browse_watermark(); }}});
    col->addLayout(r4);
    auto* r4b = new widgets::flow_layout::FlowLayout(scaffold::ROW_SPACING);
    scaffold::add_options(r4b, {{QStringLiteral("크기"), _wm_width_spin},
                                {QStringLiteral("농도"), _wm_op_spin},
                                {QStringLiteral("위치"), _wm_pos_combo},
                                {QStringLiteral("여백"), _wm_margin_spin}});
    col->addLayout(r4b);

    auto* r5 = new QHBoxLayout;
    r5->addStretch(1);
    // The button is kept because _save_all hands it to run_save.
    _save_button = scaffold::add_buttons(r5, this, {{QStringLiteral("변환 후 저장"), "Primary", [this] { _save(); }}}).front();
    col->addLayout(r5);
    return card.frame;
}

void PasteSavePage::_browse_watermark() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 이미지 선택"), QString(),
                                     core::image_kinds::dialog_filter(core::image_kinds::Kind::WatermarkPicture));
    // A cancelled dialog returns an empty path, and what was typed before then stays.
    if (!path.isEmpty()) _wm_edit->setText(path);
}

void PasteSavePage::_browse_folder() {
    const QString current = _folder_edit->text();
    // The dialog opens where the field points; a cleared field falls back to the default folder.
    const QString start = current.isEmpty() ? core::paths::to_qstring(detail::default_folder()) : current;
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더 선택"), start);
    if (!dir.isEmpty()) _folder_edit->setText(dir);
}

// ---- input ----

void PasteSavePage::_paste_from_clipboard() { paste_clipboard(); }

// Only the first kind found is used: an image hides any paths that came with it. Paths are merely
// queued here, since _add_paths returns before they are open.
void PasteSavePage::pasted(const scaffold::Delivery& delivery) {
    run_action(this, QStringLiteral("붙여넣기"), ADD_FAILED, [&] {
        if (!delivery.image.isNull()) {
            _add(toolkit::imaging::qimage_to_pil(delivery.image));
            return;
        }
        if (!delivery.paths.isEmpty()) {
            _add_paths(delivery.paths);
            return;
        }
        QMessageBox::information(this, QStringLiteral("붙여넣기"), empty_clipboard_text());
    });
}

// Returns at once and runs `then` later from the event loop. `_shown_as` has to be read before the
// window is minimised or hidden, and the mask keeps only the two states that _on_captured knows
// how to restore.
void PasteSavePage::_leave_screen(std::function<void(QPointer<QWidget>)> then) {
    QPointer<QWidget> win = window();
    _shown_as = win->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // The window needs a moment to leave the screen before it is pictured.
    auto after_a_moment = [this, win, then = std::move(then)] {
        // The page is the timer's context, so a page destroyed within these 280 ms cancels the
        // call. The window may vanish on its own, so `then` must cope with a null pointer.
        QTimer::singleShot(LEAVE_SCREEN_MS, this, [win, then] { then(win); });
    };
    if (!platform::wayland_session()) {
        win->showMinimized();
        after_a_moment();
        return;
    }
    // Under Wayland the portal pictures every mapped window, and some
    // compositors (sway and the other wlroots ones) ignore a request to
    // minimise: the window is hidden instead, and the request waits until its
    // surface is gone from the screen.
    win->hide();
    // The timer is a child of the page and goes with it. `tries` lives in the connected lambda, so
    // each capture counts from 0.
    auto* wait = new QTimer(this);
    wait->setInterval(20);
    connect(wait, &QTimer::timeout, this, [win, wait, tries = 0, after_a_moment]() mutable {
        // A window that is destroyed or has no native handle counts as gone.
        const QWindow* handle = win ? win->windowHandle() : nullptr;
        // Counts only ticks on which the window is still exposed: 99 of them return here, and the
        // 100th, after about 2 seconds, goes on regardless.
        if (handle && handle->isExposed() && ++tries < UNMAP_WAIT_TRIES) return;
        // deleteLater leaves the timer alive until control is back in the event loop, so it is
        // stopped first; another tick would run `then` a second time.
        wait->stop();
        wait->deleteLater();
        after_a_moment();
    });
    wait->start();
}

void PasteSavePage::_capture_region() {
    _leave_screen([this](QPointer<QWidget> win) { _start_region(win); });
}

// The overlay is a top-level window without a Qt parent and is dropped through deleteLater, so it
// can outlive the page for a moment; `self` guards its callback. The handle is not cleared after a
// capture: the next capture replaces it, or the page lets go of it.
void PasteSavePage::_start_region(QPointer<QWidget> window) {
    QPointer<PasteSavePage> self = this;
    // What to do on a dimmed screen is not obvious: the page says it there.
    _overlay = capture::capture_region(
        [self, window](capture::Captured captured) {
            if (self) self->_on_captured(std::move(captured), window);
        },
        QStringLiteral("드래그해서 캡처할 영역을 선택하세요 · Esc 취소"));
}

// Needs no overlay, but shares _leave_screen and _on_captured with the region capture. The
// callback is what brings the window back, so it must lead to _on_captured with or without a
// picture.
void PasteSavePage::_capture_full() {
    _leave_screen([this](QPointer<QWidget> win) {
        capture::capture_full(this, [this, win](capture::Captured captured) {
            run_action(this, QStringLiteral("전체 캡처"), ADD_FAILED, [&] { _on_captured(std::move(captured), win); });
        });
    });
}

// The window returns first, whatever the outcome, so that a message box has a visible window to
// stand over. Full screen is tested before maximised, so a window that had both states comes back
// full screen.
void PasteSavePage::_on_captured(capture::Captured captured, QPointer<QWidget> window) {
    if (window) {
        // A maximised window comes back maximised: the capture only borrowed the screen.
        if (_shown_as & Qt::WindowFullScreen)
            window->showFullScreen();
        else if (_shown_as & Qt::WindowMaximized)
            window->showMaximized();
        else
            window->showNormal();
        // Being shown again does not by itself put the window in front or give it the focus.
        window->raise();
        window->activateWindow();
    }
    if (captured.image) {
        run_action(this, QStringLiteral("영역 캡처"), ADD_FAILED, [&] { _add(*captured.image); });
        return;
    }
    if (!captured.problem.isEmpty()) QMessageBox::warning(this, QStringLiteral("화면 캡처"), captured.problem);
}

void PasteSavePage::_add_files_dialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("사진 파일 선택"), QString(),
                                      core::image_kinds::dialog_filter(core::image_kinds::Kind::Picture));
    if (!paths.isEmpty()) _add_paths(paths);
}

// Returns before any file has been opened; the counting, the messages and `added_all` all belong
// to the callback.
void PasteSavePage::_add_paths(const QStringList& paths, std::function<void()> added_all) {
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) {
        // Drops what is plainly unsuitable before any work is queued and keeps the order of the
        // rest. A file that passes may still fail to open, which is why the results are optional.
        if (path.isEmpty() || !has_image_ext(core::paths::to_path(path)) || !core::paths::is_file(path)) continue;
        files.push_back(to_path(path));
    }
    // The files open off the GUI thread; they join the list when all are open.
    widgets::thumbgrid::open_pictures_later(
        this, std::move(files), widgets::thumbgrid::icon_box(*_list),
        [this, asked = !paths.isEmpty(), added_all = std::move(added_all)](
            std::vector<std::optional<widgets::thumbgrid::OpenedPicture>> pictures, std::exception_ptr failure) {
            int added = 0;
            // The caller's run_action has long returned by now, so the callback needs one of its
            // own.
            const bool finished = run_action(this, QStringLiteral("사진 추가"), ADD_FAILED, [&] {
                // Rethrown here so that a failure while opening is reported like one raised while
                // adding.
                if (failure) std::rethrow_exception(failure);
                // Gone, unreadable or not a picture: left out without a word.
                for (std::optional<widgets::thumbgrid::OpenedPicture>& opened : pictures) {
                    if (!opened) continue;
                    // If one picture throws here, those added before it stay in the gallery.
                    _add_item(opened->image, opened->icon);
                    ++added;
                }
            });
            // `asked` is taken from the paths before the filter, so files that were all filtered
            // out still count as a request, while an empty list stays silent. `finished` keeps
            // this message from following a failure.
            if (finished && added == 0 && asked)
                QMessageBox::information(this, QStringLiteral("사진 추가"),
                                         QStringLiteral("지원하는 이미지 파일이 없습니다."));
            // Runs even when nothing was added or the adding failed: it marks the end of the
            // attempt, not its success.
            if (added_all) added_all();
        });
}

// For pictures that are already decoded: the icon is made here on the spot, whereas _add_paths
// receives its icons ready-made with the opened files.
void PasteSavePage::_add(const raster::Image& image) {
    _add_item(image, toolkit::imaging::icon_image(image, widgets::thumbgrid::icon_box(*_list)));
}

void PasteSavePage::_add_item(const raster::Image& image, const QImage& shown) {
    // The thumbnail first: should it fail, the list and the gallery stay in step.
    // It holds only what the icon shows; the full picture stays in `_images` for saving.
    const QIcon icon(QPixmap::fromImage(shown, Qt::NoOpaqueDetection));
    _images.push_back(image);
    // The picture is already in `_images`, so the size is the new 1-based number: the third
    // picture gets "#3".
    auto* item = new QListWidgetItem(icon, caption(int(_images.size()), image));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The item shows a tick box only once it has a check state; the flag alone would not bring one
    // up.
    item->setCheckState(Qt::Unchecked);
    _list->addItem(item);
    _refresh_count();
}

// Unlike pasted(), this takes both when a delivery holds an image and paths. The image joins at
// once, the files when they are open.
void PasteSavePage::dropped(const scaffold::Delivery& delivery) {
    if (!delivery.image.isNull())
        run_action(this, QStringLiteral("사진 추가"), ADD_FAILED,
                   [&] { _add(toolkit::imaging::qimage_to_pil(delivery.image)); });
    if (!delivery.paths.isEmpty()) _add_paths(delivery.paths);
}

// ---- the list ----

std::vector<int> PasteSavePage::_marked_rows() const {
    // Ticks win over the highlight: with rows 0 and 2 ticked and row 1 highlighted, the result is
    // 0 and 2. Ticked rows come in ascending order, but highlighted ones come as Qt lists them, so
    // a caller that needs an order must sort.
    std::vector<int> rows;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    if (rows.empty())
        for (QListWidgetItem* item : _list->selectedItems()) rows.push_back(_list->row(item));
    return rows;
}

void PasteSavePage::_rotate_selected(bool clockwise) {
    run_action(this, QStringLiteral("회전"), QStringLiteral("사진을 돌리는 중 문제가 발생했습니다."), [&] {
        for (int row : _marked_rows()) {
            if (row < 0 || row >= int(_images.size())) continue;
            // The raster turns count counter-clockwise, so a quarter turn clockwise is rotate270.
            raster::Image turned =
                clockwise ? raster::rotate270(_images[size_t(row)]) : raster::rotate90(_images[size_t(row)]);
            // The turned picture and its icon are both ready before either is replaced, so a
            // failure in making them leaves this row as it was. Rows turned earlier in the loop
            // stay turned.
            const QIcon icon(toolkit::imaging::icon_pixmap(turned, widgets::thumbgrid::icon_box(*_list)));
            _images[size_t(row)] = std::move(turned);
            _list->item(row)->setIcon(icon);
        }
    });
    // Stands outside the action so that the captions are also renewed after a failure part way; an
    // 800×600 picture now reads 600×800.
    _renumber();
}

void PasteSavePage::_remove_selected() {
    std::vector<int> rows = _marked_rows();
    // Highest row first, so that a removal does not shift the rows still to come: with rows 1 and
    // 3, taking out 1 first would move 3 to 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // Needs the sorted order. A row listed twice would otherwise take its neighbour with it.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= int(_images.size())) continue;
        // takeItem hands the item over to the caller, so it has to be deleted here. The picture at
        // the same row goes right after it, to keep both lists paired.
        delete _list->takeItem(row);
        _images.erase(_images.begin() + row);
    }
    _renumber();
}

void PasteSavePage::_clear_all() {
    _images.clear();
    // This deletes the items as well. No captions are left to renew, so only the count is
    // refreshed.
    _list->clear();
    _refresh_count();
}

// Writes each caption whole, which corrects the numbers after a removal and the sizes after a
// rotation.
void PasteSavePage::_renumber() {
    for (int i = 0; i < _list->count() && i < int(_images.size()); ++i)
        _list->item(i)->setText(caption(i + 1, _images[size_t(i)]));
    _refresh_count();
}

void PasteSavePage::_refresh_count() { _count_label->setText(QStringLiteral("%1장").arg(_images.size())); }

// ---- output ----

void PasteSavePage::_save() {
    // Covers what _save_all does before it returns; the writing itself goes on afterwards in the
    // job.
    run_action(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), [this] { _save_all(); });
}

void PasteSavePage::_save_all() {
    // A second press while a save runs is ignored.
    if (save::save_flow::save_running(this)) return;
    // Without a target the press ends here, before the options are read or the pictures copied.
    const std::optional<SaveTarget> target =
        begin_save(this, _images.empty(), _folder_edit->text(), &detail::default_folder, _keyword_edit->text());
    if (!target) return;
    // From here on the widgets are read on the GUI thread into plain values, so the job never has
    // to touch a control.
    const save::formats::Format format = widgets::qt_helpers::combo_id<save::formats::Format>(_format_combo);
    const int quality = _quality_spin->value();
    const bool optimize = _reduce_chk->isChecked();

    save::processing::ImageOptions opt;
    opt.target_height = _height_spin->value();
    opt.border_width = _border_spin->value();
    opt.flip_horizontal = _flip_chk->isChecked();
    opt.random_crop = _crop_chk->isChecked();
    // Percent becomes a factor: the starting 100 gives 1.0, and the limits 50 and 150 give 0.5 and
    // 1.5.
    opt.brightness = _bright_spin->value() / 100.0;
    opt.sharpness = widgets::qt_helpers::combo_id<save::processing::Sharpen>(_sharp_combo);
    opt.wm_width = _wm_width_spin->value();
    // Handed on in percent, 1 to 100, unlike the brightness above.
    opt.wm_opacity = _wm_op_spin->value();
    opt.wm_position = widgets::qt_helpers::combo_id<save::processing::WmPosition>(_wm_pos_combo);
    opt.wm_margin = _wm_margin_spin->value();

    // The save runs as a job on its own copies, so the list may change
    // meanwhile and the window stays painted and movable; its end is
    // reported here, with a failure worded as when the save ran in the press.
    const auto write = [this, pictures = _images, folder = target->folder, stem = target->stem, format, quality,
                        optimize](const save::processing::ImageOptions& opt) {
        // The first function is the job and captures no page pointer, only copies; code added to
        // it must not use the page or its widgets. The second receives the job's int as `saved`
        // and passes it to end_save.
        save::save_flow::run_save<int>(
            this, _save_button,
            [pictures, folder = folder.toStdString(), stem, format, quality, optimize,
             opt](const core::jobs::StopToken&) {
                // A pasted picture's transparent parts are white in a JPEG, as it showed on the page.
                return write_numbered(
                    pictures, folder, stem, format,
                    {.quality = quality, .under_alpha = save::output::UnderAlpha::White, .optimize = optimize},
                    [&](const raster::Image& picture) { return save::processing::process_image(picture, opt); });
            },
            [this, folder](const int& saved) { end_save(this, folder, saved); });
    };
    // Trimmed first, so a field of nothing but spaces means no watermark.
    const QString mark = _wm_edit->text().trimmed();
    if (!mark.isEmpty() && core::paths::is_file(mark)) {
        // The save starts from the opener's callback, while this method returns at once. `write`
        // and `opt` already hold the pictures and settings of this press, so changes made while
        // the watermark opens do not reach this save. If it cannot be opened, the user is warned
        // and nothing is written, rather than the pictures being saved without their mark.
        _wm_opener.open(
            {mark},
            [write, opt](const raster::Image& watermark, const QString&) mutable {
                // Sets the lambda's own copy of the options, which is why the lambda is mutable.
                opt.watermark = watermark;
                write(opt);
            },
            [this](const std::exception&) {
                QMessageBox::warning(this, QStringLiteral("워터마크"),
                                     QStringLiteral("워터마크 파일을 열 수 없습니다."));
            });
        return;
    }
    // Reached when the text names no existing file, so a path to a missing file is drawn as text
    // too.
    if (!mark.isEmpty()) opt.watermark = save::processing::text_to_watermark(mark.toStdString());
    write(opt);
}

}  // namespace features::paste_save
