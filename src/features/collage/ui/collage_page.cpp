/*
 * Keeps one composed picture in step with the photo grid, the options panel and the mouse work
 * done on the preview. Grid edits, option changes, pans, zooms and resets end in _update_preview,
 * which calls _render, keeps the result in _shown and hands the preview its pixmap and cells. Pan
 * and zoom live in _focus, keyed by a photo's index in the grid's image list, and are merged into
 * the panel's options at render time. Saving renders again through the same _render, then passes
 * the finished image to run_save.
 */
#include "features/collage/ui/collage_page.h"

#include "core/paths.h"
#include "core/errors.h"
#include "core/image_kinds.h"
#include "features/collage/ui/collage_options.h"
#include "features/collage/ui/collage_preview.h"
#include "features/collage/ui/shape_cut_dialog.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "save/watermark.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace features::collage {

namespace scaffold = widgets::page_scaffold;
namespace layouts = engines::collage;

namespace {

// Runs a grid command from a button or key; a failure (a picture too large to
// turn or open, say) becomes a message instead of leaving the slot.
void guarded(QWidget* page, const QString& title, const std::function<void()>& command) {
    widgets::qt_helpers::run_action(page, title, QStringLiteral("작업 중 문제가 발생했습니다."), command);
}

// START_TEXT stands until the first _update_preview, and EMPTY_TEXT replaces it whenever a render
// finds the grid empty. A single photo is still passed on to compose.
const QString START_TEXT = QStringLiteral("이미지를 2장 이상 넣으면 콜라주 미리보기가 표시됩니다.");
const QString EMPTY_TEXT = QStringLiteral("이미지를 넣으면 콜라주 미리보기가 표시됩니다.");

}  // namespace

// The grid's callbacks reach _preview and _opts, which are still null when the grid is built, so
// no photo may be added before the constructor has created both.
CollagePage::CollagePage()
    : Page({.drops = scaffold::Takes::FilesAndImages,
            .keep = scaffold::of_kind(core::image_kinds::Kind::Picture),
            .paste = true}) {
    _grid = new widgets::thumbgrid::ThumbGrid([this] { _on_grid_changed(); });
    connect(_grid, &QListWidget::itemSelectionChanged, this, [this] { _on_highlight(); });
    _grid->setObjectName(QStringLiteral("photos"));
    collect_into(_grid);

    QVBoxLayout* root = scaffold::page_column(this);
    root->addWidget(_header());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(14);
    middle->addWidget(_grid, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    _preview = new CollagePreview;
    _preview->setObjectName(QStringLiteral("preview"));
    _preview->setText(START_TEXT);
    connect(_preview, &CollagePreview::picked, this, [this](int id) { _on_picked(id); });
    connect(_preview, &CollagePreview::panned, this, [this](int id, double dx, double dy) { _on_panned(id, dx, dy); });
    connect(_preview, &CollagePreview::zoomed, this, [this](int id, double steps) { _on_zoomed(id, steps); });
    right->addWidget(_preview, 1);
    auto* tip_row = new QHBoxLayout;
    tip_row->setSpacing(8);
    _tip_lbl = scaffold::muted(widgets::qt_helpers::qs(DEFAULT_TIP));
    // The tip wraps, so that the photo list keeps the width of a thumbnail beside the preview.
    _tip_lbl->setWordWrap(true);
    tip_row->addWidget(_tip_lbl, 1);
    scaffold::add_buttons(tip_row, this,
                          {{QStringLiteral("이 조각 원래대로"), "Secondary", [this] { _reset_focus_one(); }},
                           {QStringLiteral("전체 원래대로"), "Secondary", [this] { _reset_focus_all(); }}});
    right->addLayout(tip_row);
    middle->addLayout(right, 1);
    root->addLayout(middle, 1);

    _opts = new CollageOptionsPanel;
    connect(_opts, &CollageOptionsPanel::changed, this, [this] { _update_preview(); });
    connect(_opts, &CollageOptionsPanel::save_requested, this, [this] { _save(); });
    auto* scroll = new QScrollArea;
    scroll->setWidget(_opts);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area stays between 96 and 360 pixels high, and the Maximum policy keeps it from growing
    // past its size hint. Spare height therefore goes to the grid and preview row, and unfolded
    // sections that need more are scrolled.
    scroll->setMinimumHeight(96);
    scroll->setMaximumHeight(360);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    root->addWidget(scroll);

    // With QShortcut's default context the key works while the grid's window is active, not just
    // while the grid has the focus.
    connect(new QShortcut(QKeySequence::Delete, _grid), &QShortcut::activated, _grid,
            [this] { guarded(this, QStringLiteral("선택 삭제"), [this] { _grid->remove_selected(); }); });
}

QFrame* CollagePage::_header() {
    // Each button's failure is reported under the button's own text.
    const auto button = [this](const QString& text, const char* role, std::function<void()> action) {
        // The stored lambda owns copies of the text and the action, because the arguments of this
        // call are gone by the time the button is clicked.
        return scaffold::Button{text, role, [this, text, action = std::move(action)] { guarded(this, text, action); }};
    };
    const scaffold::Header head =
        header({.title = QStringLiteral("콜라주"),
                .hint = QStringLiteral(
                    "여러 장을 한 장에 합칩니다. 붙여넣기·드래그로 넣고 ◀▶로 순서를 바꾼 뒤, 아래에서 배치를 "
                    "고르세요. ‘중앙 도형’을 켜면 하트·마름모가 겹쳐지고, ‘워터마크’로 블로그명을 새길 수 "
                    "있습니다."),
                .wrap_hint = true,
                .gap = 4,
                .buttons = {button(QStringLiteral("붙여넣기"), "Primary", [this] { paste_clipboard(); }),
                            button(QStringLiteral("사진 추가"), "Secondary", [this] { choose_files(); }),
                            button(QStringLiteral("선택 삭제"), "Secondary", [this] { _grid->remove_selected(); }),
                            button(QStringLiteral("전체 삭제"), "Secondary", [this] { _grid->clear_all(); }),
                            button(QStringLiteral("💗 도형 오리기"), "Secondary", [this] { _magic_shape(); })},
                .wrap_row = true});
    widgets::flow_layout::FlowLayout* row = head.flow;
    // Relies on the shape button being last in the list above; a button appended after it would
    // get this tooltip instead.
    head.buttons.back()->setToolTip(QStringLiteral("사진을 하트·별·구름 등 도형으로 오려 콜라주 조각으로 씁니다"));
    const auto rotate = [this](bool clockwise) {
        guarded(this, QStringLiteral("회전"), [this, clockwise] { _grid->rotate_selected(clockwise); });
    };
    const QList<QPushButton*> turn = widgets::qt_helpers::rotate_buttons(rotate);
    row->addWidget(scaffold::together({scaffold::muted(QStringLiteral("회전")), turn[0], turn[1]}));
    QWidget* ordering = scaffold::together({scaffold::muted(QStringLiteral("순서"))});
    // The arrows go into the layout of the group that already holds the label, so label and arrows
    // form a single item of the flow row. order[0] and order[1] below follow the order of this
    // list.
    const QList<QPushButton*> order =
        scaffold::add_buttons(ordering->layout(), this,
                              {button(QStringLiteral("◀"), "Secondary", [this] { _grid->move_selected(-1); }),
                               button(QStringLiteral("▶"), "Secondary", [this] { _grid->move_selected(+1); })});
    row->addWidget(ordering);
    order[0]->setToolTip(QStringLiteral("선택한 사진을 앞으로"));
    order[1]->setToolTip(QStringLiteral("선택한 사진을 뒤로"));
    for (QPushButton* b : order) widgets::qt_helpers::symbol_button(b, 40);
    return head.frame;
}

// Falls back to row 0 when nothing is highlighted, which makes the first photo the overlay by
// default. An empty grid gives 0 too, so a caller must check that there are photos before indexing
// with it. With several highlighted photos it takes the first that selectedItems lists, which need
// not be the topmost.
int CollagePage::_selected_index() const {
    const QList<QListWidgetItem*> items = _grid->selectedItems();
    return items.isEmpty() ? 0 : _grid->row(items.front());
}

// Returns before touching any state when the grid is empty. Otherwise the cells, canvas size and
// overlay index are stored only once compose has returned, so an exception there leaves the
// previous values in place. Both callers catch what it throws.
std::optional<raster::Image> CollagePage::_render() {
    const std::vector<raster::Image>& images = _grid->images();
    if (images.empty()) return std::nullopt;
    // Read once, so that the index given to compose and the one remembered in _rendered_overlay
    // are the same.
    const int overlay = _selected_index();
    layouts::CollageOptions o = _opts->collage_options(overlay);
    o.focus = _focus;
    const auto [ow, oh] = _opts->out_size();
    auto [canvas, cells] = layouts::compose(images, _opts->current_layout(), ow, oh, o, &_cache);
    _cells = cells;
    _canvas_size = {canvas.width(), canvas.height()};
    _rendered_overlay = overlay;
    std::vector<cv::Rect> rects;
    rects.reserve(cells.size());
    for (const Cell& c : cells) rects.emplace_back(c.x, c.y, c.w, c.h);
    return save::watermark::apply(canvas, _opts->watermark_spec(), rects);
}

// Failure, empty grid and success each set _shown, the picture and the scene together, so that a
// press cannot hit the cells of a picture that is no longer on display.
void CollagePage::_update_preview() {
    std::optional<raster::Image> out;
    try {
        out = _render();
    } catch (const std::exception& e) {
        // Never a box here: this runs inside the preview's drag and wheel handlers.
        _shown.reset();
        _preview->set_picture(QPixmap());
        _preview->setText(QStringLiteral("미리보기를 만들지 못했습니다.\n") + core::errors::user_text(e));
        _preview->set_scene({}, {0, 0});
        return;
    }
    _shown = out;
    if (!out) {
        // No row has index -1, so an old overlay cannot pass for the one on show.
        _rendered_overlay = -1;
        _preview->set_picture(QPixmap());
        _preview->setText(EMPTY_TEXT);
        _preview->set_scene({}, {0, 0});
        return;
    }
    _preview->set_picture(toolkit::imaging::pil_to_qpixmap(*out));
    _preview->set_scene(_cells, _canvas_size);
}

std::optional<Cell> CollagePage::_cell_of(int img_id) const { return cell_of(_cells, img_id); }

// try_emplace leaves an existing entry alone, so a further drag or wheel step builds on the
// earlier one. Code that only reads should use find, as _on_picked does, because this adds an
// entry.
Focus& CollagePage::_focus_of(int img_id) { return _focus.try_emplace(img_id, Focus{1.0, 0.0, 0.0}).first->second; }

// Only refreshes the tip. A photo without a focus entry counts as zoom 1.0, and none is created
// for it.
void CollagePage::_on_picked(int img_id) {
    double zoom = 1.0;
    if (const auto it = _focus.find(img_id); it != _focus.end()) zoom = it->second.zoom;
    _tip_lbl->setText(QString::fromStdString(tip_text(img_id, zoom)));
}

// The checks come before _focus_of so that an id without a piece or a photo leaves no entry
// behind. The cell is a local copy, since _update_preview replaces _cells.
void CollagePage::_on_panned(int img_id, double dx, double dy) {
    const std::optional<Cell> cell = _cell_of(img_id);
    const std::vector<raster::Image>& images = _grid->images();
    if (!cell || img_id < 0 || img_id >= int(images.size())) return;
    const raster::Image& src = images[size_t(img_id)];
    pan_focus(_focus_of(img_id), src.width(), src.height(), cell->w, cell->h, dx, dy);
    _update_preview();
}

// The zoom is changed first because _on_picked reads it back from _focus for the tip.
void CollagePage::_on_zoomed(int img_id, double steps) {
    zoom_focus(_focus_of(img_id), steps);
    _on_picked(img_id);
    _update_preview();
}

// Dropping the entry is the whole reset, since a photo without one is back at its starting focus.
// Erasing a photo that was never moved does nothing.
void CollagePage::_reset_focus_one() {
    const int sel = _preview->selected();
    if (sel < 0) {
        QMessageBox::information(this, QStringLiteral("조각 원래대로"),
                                 QStringLiteral("미리보기에서 사진을 먼저 클릭해주세요."));
        return;
    }
    _focus.erase(sel);
    _on_picked(sel);
    _update_preview();
}

void CollagePage::_reset_focus_all() {
    _focus.clear();
    _update_preview();
}

// The focus map goes through pruned with the new photo count before the render, because _render
// copies the map into the options.
void CollagePage::_on_grid_changed() {
    _focus = pruned(_focus, int(_grid->images().size()));
    _update_preview();
}

// Renders only if the change can alter the picture. With photo 2 rendered as the overlay,
// highlighting photo 4 renders again, while a selection that still yields 2 does not. After a
// failed render _shown is empty, so highlighting does not retry it.
void CollagePage::_on_highlight() {
    // The highlighted photo is the centre photo: the preview follows it, so
    // what is saved is always what is shown.
    if (!_shown || !_opts->collage_options().overlay || _selected_index() == _rendered_overlay) return;
    _update_preview();
}

void CollagePage::_magic_shape() {
    const std::vector<raster::Image>& images = _grid->images();
    if (images.empty()) {
        QMessageBox::information(this, QStringLiteral("도형 오리기"),
                                 QStringLiteral("먼저 사진을 1장 이상 넣어주세요."));
        return;
    }
    // Held as its own object rather than a reference, because the dialog's callback adds to the
    // grid's image list while the dialog is still open.
    const raster::Image photo = images[size_t(_selected_index())];
    shape_cut::ShapeCutDialog dlg(
        photo,
        [this](const raster::Image& tile) {
            guarded(this, QStringLiteral("도형 오리기"), [&] { _grid->add_pil(tile); });
        },
        this);
    dlg.exec();
}

// Renders afresh instead of writing _shown, so the file follows the widgets and focus at the
// moment of the click. A failure may open a box here, unlike in _update_preview.
void CollagePage::_save() {
    std::optional<raster::Image> out;
    try {
        out = _render();
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("콜라주"), QStringLiteral("콜라주를 만들지 못했습니다."),
                                          e);
        return;
    }
    if (!out) {
        QMessageBox::information(this, QStringLiteral("콜라주"), QStringLiteral("이미지를 1장 이상 넣어주세요."));
        return;
    }
    // JPEG has no alpha channel, so a transparent background needs PNG.
    const save::formats::Format format = _opts->is_transparent() ? save::formats::Format::Png : save::formats::Format::Jpeg;
    const QString size = QStringLiteral("(%1×%2)").arg(out->width()).arg(out->height());
    // The job captures its own image and format and no page pointer, so later edits to the grid or
    // panel cannot change the file being written. It ignores the stop token, so a save that has
    // begun writing is not cut short by it. Widgets are touched only in the second callback, which
    // receives the written path.
    save::save_flow::run_save<QString>(
        this, _opts->save_button(),
        [out = *out, format](const core::jobs::StopToken&) {
            return core::paths::to_qstring(save::savedir::save_image(out, "collage", "콜라주", format));
        },
        [this, size](const QString& path) {
            widgets::qt_helpers::saved_dialog(this, path, QStringLiteral("저장했습니다.  ") + size + "\n" + path);
        });
}

}  // namespace features::collage
