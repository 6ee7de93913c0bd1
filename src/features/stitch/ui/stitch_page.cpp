/*
 * Builds a page that joins the pictures of a thumbnail grid into one image and saves it. The
 * direction and size fields drive _sync_dir, which keeps the column controls and the
 * automatic-size hint in step with them. _save reads the remaining options only when clicked,
 * resolves a size of 0 from the pictures, stitches, applies margin and corners, and then hands the
 * finished image to run_save for writing. Grid commands go through guarded, while _save has its
 * own handlers so that an oversized result gets its own advice.
 */
#include "features/stitch/ui/stitch_page.h"

#include "core/paths.h"
#include "core/image_kinds.h"
#include "features/stitch/stitch.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>

namespace features::stitch {

namespace scaffold = widgets::page_scaffold;

namespace {

using widgets::qt_helpers::qs;

// The range must come before the value: a new QSpinBox allows 0 to 99 and would cut a larger
// starting value down to 99.
QSpinBox* spin(int lo, int hi, int value, int min_width) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(value);
    s->setMinimumWidth(min_width);
    return s;
}

// A row of -1, which a combo box reports without a selection, gives the first colour, and a row
// past the end gives the last.
raster::Color background(int row) { return BG[size_t(std::clamp(row, 0, int(BG.size()) - 1))].color; }

// The least value of `side` over the pictures: widths of 800, 640 and 1200 give 640. The list must
// not be empty, since front() is read first; _save makes sure of that by refusing fewer than two
// pictures.
template <class F>
int smallest(const std::vector<raster::Image>& images, F side) {
    int best = side(images.front());
    for (const raster::Image& img : images) best = std::min(best, side(img));
    return best;
}

// Runs a grid command from a button or key; a failure (a picture too large to
// turn or paste, say) becomes a message instead of leaving the slot.
void guarded(QWidget* page, const QString& title, const std::function<void()>& command) {
    widgets::qt_helpers::run_action(page, title, QStringLiteral("작업 중 문제가 발생했습니다."), command);
}

}  // namespace

StitchPage::StitchPage()
    : Page({.drops = scaffold::Takes::FilesAndImages,
            .keep = scaffold::of_kind(core::image_kinds::Kind::Picture),
            .paste = true}) {
    _grid = new widgets::thumbgrid::ThumbGrid();
    _grid->setObjectName(QStringLiteral("pictures"));
    collect_into(_grid);
    QVBoxLayout* root = scaffold::page_column(this);
    root->addWidget(_header());
    root->addWidget(_grid, 1);
    // Says what a size of 0 does, so that a strip narrowed to its narrowest
    // picture is no surprise; placed before the options, which fill it in.
    _auto_hint = scaffold::muted(QString());
    _auto_hint->setObjectName(QStringLiteral("auto_size_hint"));
    _auto_hint->setWordWrap(true);
    root->addWidget(_auto_hint);
    // This call ends in _sync_dir, which writes to _auto_hint, so the label has to exist by now or
    // a null pointer would be used.
    root->addWidget(_options());

    connect(new QShortcut(QKeySequence::Delete, _grid), &QShortcut::activated, _grid,
            [this] { guarded(this, QStringLiteral("선택 삭제"), [this] { _grid->remove_selected(); }); });
}

QFrame* StitchPage::_header() {
    // Each button's failure is reported under the button's own text.
    const auto button = [this](const QString& text, const char* role, std::function<void()> action) {
        // The text and the action are captured by value because the click comes long after this
        // lambda's parameters are gone.
        return scaffold::Button{text, role, [this, text, action = std::move(action)] { guarded(this, text, action); }};
    };
    const scaffold::Header head =
        header({.title = QStringLiteral("이어붙이기 (세로·가로)"),
                .hint = QStringLiteral(
                    "여러 장을 세로 또는 가로 한 장으로 이어붙입니다. (▲▼ 로 순서 변경, 아래에서 방향 선택)"),
                .gap = 4,
                .buttons = {button(QStringLiteral("붙여넣기"), "Primary", [this] { paste_clipboard(); }),
                            button(QStringLiteral("사진 추가"), "Secondary", [this] { choose_files(); }),
                            button(QStringLiteral("▲"), "Secondary", [this] { _grid->move_selected(-1); }),
                            button(QStringLiteral("▼"), "Secondary", [this] { _grid->move_selected(+1); }),
                            button(QStringLiteral("선택 삭제"), "Secondary", [this] { _grid->remove_selected(); }),
                            button(QStringLiteral("전체 삭제"), "Secondary", [this] { _grid->clear_all(); })},
                .wrap_row = true});
    head.hint->setWordWrap(true);
    // With wrap_row set, the header's buttons sit in a flow layout, so the rotate group is added
    // there to wrap along with them.
    widgets::flow_layout::FlowLayout* row = head.flow;
    const auto rotate = [this](bool clockwise) {
        guarded(this, QStringLiteral("회전"), [this, clockwise] { _grid->rotate_selected(clockwise); });
    };
    const QList<QPushButton*> turn = widgets::qt_helpers::rotate_buttons(rotate);
    // The label and both turn buttons go in as one widget, so wrapping cannot separate them. The
    // indexes rely on rotate_buttons returning at least two buttons.
    row->addWidget(scaffold::together({scaffold::muted(QStringLiteral("회전")), turn[0], turn[1]}));
    return head.frame;
}

QFrame* StitchPage::_options() {
    // The options wrap where the window is narrow; the save button stays in reach.
    auto* lay = new widgets::flow_layout::FlowLayout;
    QFrame* card = scaffold::card(lay, {24, 16, 10});

    _dir_combo = new QComboBox;
    _dir_combo->setObjectName(QStringLiteral("direction"));
    // The position is the meaning: 0 is vertical, 1 horizontal and 2 grid. _sync_dir, its hint
    // texts and _save all use these numbers, so a new order here has to be carried into each of
    // them.
    _dir_combo->addItems({QStringLiteral("세로 ↓"), QStringLiteral("가로 →"), QStringLiteral("격자 ▦")});
    // The lower limit of 0 is a real choice: it stands for the automatic size that _save works out
    // from the pictures.
    _width_spin = spin(0, 6000, 0, 88);
    _width_spin->setObjectName(QStringLiteral("width"));
    _width_spin->setToolTip(QStringLiteral("세로: 공통 폭 · 가로: 공통 높이 · 격자: 칸 크기 (0=자동)"));
    _cols_lbl = new QLabel(QStringLiteral("열"));
    _cols_lbl->setObjectName(QStringLiteral("columns_label"));
    _cols_spin = spin(1, 8, 2, 56);
    _cols_spin->setObjectName(QStringLiteral("columns"));
    _gap_spin = spin(0, 200, 0, 64);
    _gap_spin->setObjectName(QStringLiteral("gap"));
    _pad_spin = spin(0, 200, 0, 64);
    _pad_spin->setObjectName(QStringLiteral("padding"));
    _round_chk = new QCheckBox(QStringLiteral("둥근 모서리"));
    _round_chk->setObjectName(QStringLiteral("round"));
    _bg_combo = new QComboBox;
    _bg_combo->setObjectName(QStringLiteral("background"));
    // Filled in table order, because background() turns the combo row straight into an index of
    // BG.
    for (const Background& b : BG) _bg_combo->addItem(qs(b.label));

    scaffold::add_options(lay, {{QStringLiteral("방향"), _dir_combo},
                                {QStringLiteral("크기(px, 0=자동)"), _width_spin},
                                {{}, _cols_lbl},
                                {{}, _cols_spin},
                                {QStringLiteral("간격"), _gap_spin},
                                {QStringLiteral("여백"), _pad_spin},
                                {{}, _round_chk},
                                {QStringLiteral("배경"), _bg_combo}});
    // Only one button is added, so front() is the save button; it is kept because _save passes it
    // to run_save.
    _save_button = scaffold::add_buttons(lay, this, {{QStringLiteral("이어붙여 저장"), "Primary", [this] { _save(); }}}).front();

    connect(_dir_combo, &QComboBox::currentIndexChanged, this, [this] { _sync_dir(); });
    connect(_width_spin, &QSpinBox::valueChanged, this, [this] { _sync_dir(); });
    // The signals are connected after the fields got their starting values, so nothing has run
    // _sync_dir yet. Without this call the column controls would show in vertical mode and the
    // hint would stay blank.
    _sync_dir();
    return card;
}

// Works out the visible controls and the hint from the current field values alone, so it can run
// after either change, in any order, once _options has created the widgets.
void StitchPage::_sync_dir() {
    const bool grid_mode = _dir_combo->currentIndex() == 2;
    _cols_lbl->setVisible(grid_mode);
    _cols_spin->setVisible(grid_mode);
    static const QString hints[] = {
        QStringLiteral("크기 0(자동): 모든 사진을 가장 좁은 사진의 폭에 맞춥니다. 더 넓게 하려면 크기(px)를 정하세요."),
        QStringLiteral("크기 0(자동): 모든 사진을 가장 낮은 사진의 높이에 맞춥니다. 더 높게 하려면 크기(px)를 정하세요."),
        QStringLiteral("크기 0(자동): 칸 크기를 사진들의 가장 짧은 변에 맞춥니다. 더 크게 하려면 크기(px)를 정하세요."),
    };
    // Without a selection the index is -1 and the vertical hint is shown, which matches _save,
    // where any mode other than 1 or 2 stitches vertically.
    _auto_hint->setText(hints[std::clamp(_dir_combo->currentIndex(), 0, 2)]);
    _auto_hint->setVisible(_width_spin->value() <= 0);
}

// Stitching and finishing happen right here in the slot; only encoding and writing are left to the
// job given to run_save. A failure while stitching returns before that job is started, so no file
// results from it.
void StitchPage::_save() {
    const std::vector<raster::Image>& pics = _grid->images();
    // Besides refusing a pointless join, this guarantees the non-empty list that smallest() needs.
    if (pics.size() < 2) {
        QMessageBox::information(this, QStringLiteral("이어붙이기"),
                                 QStringLiteral("이미지를 2장 이상 추가해 주세요."));
        return;
    }
    const int mode = _dir_combo->currentIndex();
    int size = _width_spin->value();
    const raster::Color bg = background(_bg_combo->currentIndex());
    const int gap = _gap_spin->value();

    raster::Image result;
    try {
        if (mode == 2) {
            // The automatic cell is the shortest side found in any picture: 800×600 and 500×900
            // give 500. No picture then has to be enlarged to fill its square.
            const int cell =
                size > 0 ? size
                         : smallest(pics, [](const raster::Image& i) { return std::min(i.width(), i.height()); });
            result = stitch_grid(pics, _cols_spin->value(), cell, gap, bg);
        } else if (mode == 1) {
            // The lowest height becomes the common one, so the automatic size only ever reduces
            // pictures.
            if (size <= 0) size = smallest(pics, [](const raster::Image& i) { return i.height(); });
            result = stitch_horizontal(pics, size, gap, bg);
        } else {
            // The narrowest width plays the same part here: widths of 1200 and 800 give a strip
            // 800 wide.
            if (size <= 0) size = smallest(pics, [](const raster::Image& i) { return i.width(); });
            result = stitch_vertical(pics, size, gap, bg);
        }
        // The radius comes from the stitched picture, before the margin.
        const int radius = _round_chk->isChecked() ? std::max(12, std::min(result.width(), result.height()) / 20) : 0;
        // A 1000×3000 strip has a radius of 1000 / 20 = 50, and anything under 260 pixels on its
        // shorter side gets the minimum of 12. Unchecked, the radius is 0 and finish leaves the
        // corners square.
        result = finish(result, _pad_spin->value(), radius, bg);
    } catch (const TooLarge&) {
        // This handler stands ahead of the general one because C++ takes the first that matches;
        // here the user can help by choosing a smaller size or fewer pictures.
        QMessageBox::warning(this, QStringLiteral("이어붙이기"),
                             QStringLiteral("이어붙인 결과가 너무 큽니다. 크기를 줄이거나 사진 수를 줄여 주세요."));
        return;
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("이어붙이기"),
                                          QStringLiteral("이미지를 이어붙이지 못했습니다."), e);
        return;
    }

    // A fully transparent background needs PNG, since JPEG has no alpha channel; the opaque
    // backgrounds are written as JPEG.
    const save::formats::Format format =
        bg.a == 0 ? save::formats::Format::Png : save::formats::Format::Jpeg;
    // Measured after finish, so the numbers include the margin, and turned into text now so that
    // the closing message does not need the image.
    const QString dims = QStringLiteral("(%1×%2)").arg(result.width()).arg(result.height());
    // The first callback writes the file and returns its path, and the second shows that path.
    // Both capture their data by value, so neither depends on the locals of _save or on fields the
    // user may change meanwhile.
    save::save_flow::run_save<QString>(
        this, _save_button,
        [result, format](const core::jobs::StopToken&) {
            return core::paths::to_qstring(save::savedir::save_image(result, "stitch", "이어붙이기", format));
        },
        [this, dims](const QString& path) {
            widgets::qt_helpers::saved_dialog(this, path, QStringLiteral("저장했습니다.  ") + dims + "\n" + path);
        });
}

}  // namespace features::stitch
