/*
 * Builds the window around a ShapeCanvas and passes the finished tile to the opener's callback or
 * to a saved file. The canvas holds the current CutStyle: handlers read it with style(), change
 * their own fields and hand it back through set_style, which also redraws the preview. The shape
 * key and border colour are stored only there, while _sync reads border width, shadow and
 * background from their widgets. Adding and saving both take the tile from result() and then close
 * the dialog.
 */
#include "features/collage/ui/shape_cut_dialog.h"

#include "core/paths.h"
#include "save/savedir.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>

namespace features::collage::shape_cut {

ShapeCutDialog::ShapeCutDialog(const raster::Image& photo, OnAdd on_add, QWidget* parent)
    : QDialog(parent), _on_add(std::move(on_add)) {
    setWindowTitle(QStringLiteral("매직 도형 오리기"));
    _canvas = new ShapeCanvas(photo);
    _canvas->setObjectName(QStringLiteral("canvas"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(18, 16, 18, 16);
    root->setSpacing(12);

    auto* tip =
        new QLabel(QStringLiteral("사진 위에 원하는 위치·크기로 <b>대충 그려보세요</b> — 고른 모양으로 예쁘게 "
                                  "다듬어 오려줍니다. (그냥 도형만 골라도 가운데에 적용돼요)"));
    tip->setObjectName(QStringLiteral("Muted"));
    tip->setWordWrap(true);
    root->addWidget(tip);

    auto* shapes_row = new QHBoxLayout;
    shapes_row->setSpacing(6);
    std::vector<std::pair<QString, std::string>> choices;
    for (const engines::shapes::Shape& s : engines::shapes::SHAPES)
        choices.emplace_back(widgets::qt_helpers::qs(s.label), std::string(s.key));
    choices.emplace_back(QStringLiteral("\u270F\uFE0F 자유형"), "free");
    for (const auto& [label, key] : choices) {
        auto* b = new QPushButton(label);
        b->setObjectName(QStringLiteral("Secondary"));
        b->setCheckable(true);
        // The key is copied into the handler, because choices is gone once the constructor
        // returns.
        connect(b, &QPushButton::clicked, this, [this, key = key] { _pick(key); });
        _shape_btns.emplace_back(b, key);
        shapes_row->addWidget(b);
    }
    shapes_row->addStretch(1);
    root->addLayout(shapes_row);

    auto* canvas_row = new QHBoxLayout;
    canvas_row->setSpacing(14);
    canvas_row->addWidget(_canvas);
    root->addLayout(canvas_row, 1);

    auto* opts = new QHBoxLayout;
    opts->setSpacing(8);
    opts->addWidget(new QLabel(QStringLiteral("테두리")));
    _bw = new QSpinBox;
    _bw->setObjectName(QStringLiteral("border_width"));
    _bw->setRange(0, 40);
    // The controls get their starting values before their signals are connected. Otherwise _sync
    // would run here while _sh and _bgc are still null.
    _bw->setValue(10);
    _bw->setSuffix(QStringLiteral(" px"));
    connect(_bw, &QSpinBox::valueChanged, this, [this] { _sync(); });
    opts->addWidget(_bw);
    _bcol = new QPushButton(QStringLiteral("색"));
    _bcol->setObjectName(QStringLiteral("Secondary"));
    _bcol->setFixedWidth(52);
    connect(_bcol, &QPushButton::clicked, this, [this] { _pick_color(); });
    opts->addWidget(_bcol);
    _sh = new QCheckBox(QStringLiteral("그림자"));
    _sh->setObjectName(QStringLiteral("shadow"));
    _sh->setChecked(true);
    connect(_sh, &QCheckBox::stateChanged, this, [this] { _sync(); });
    opts->addWidget(_sh);
    opts->addWidget(new QLabel(QStringLiteral("배경")));
    _bgc = new QComboBox;
    _bgc->setObjectName(QStringLiteral("background"));
    // Items go in array order because _sync uses the combo index to look up CANVAS_BG.
    for (const Background& b : CANVAS_BG) _bgc->addItem(widgets::qt_helpers::qs(b.label));
    connect(_bgc, &QComboBox::currentIndexChanged, this, [this] { _sync(); });
    opts->addWidget(_bgc);
    auto* redraw = new QPushButton(QStringLiteral("다시 그리기"));
    redraw->setObjectName(QStringLiteral("Secondary"));
    connect(redraw, &QPushButton::clicked, _canvas, &ShapeCanvas::clear_stroke);
    opts->addWidget(redraw);
    opts->addStretch(1);
    root->addLayout(opts);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // Without a callback there is nothing to add the tile to, so the save button takes the Primary
    // look below.
    if (_on_add) {
        auto* add = new QPushButton(QStringLiteral("콜라주에 추가"));
        add->setObjectName(QStringLiteral("Primary"));
        connect(add, &QPushButton::clicked, this, [this] { _add(); });
        actions->addWidget(add);
    }
    auto* save = new QPushButton(QStringLiteral("이미지로 저장"));
    save->setObjectName(_on_add ? QStringLiteral("Secondary") : QStringLiteral("Primary"));
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    actions->addWidget(save);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName(QStringLiteral("Secondary"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    root->addLayout(actions);

    _update_color_swatch();
    // Comes last, as it needs the canvas and the full list of shape buttons to check the right
    // one.
    _pick("heart");
}

void ShapeCutDialog::_pick(const std::string& key) {
    CutStyle style = _canvas->style();
    style.key = key;
    // A click toggles a checkable button by itself, so a second click on the current shape would
    // uncheck it; this loop checks it again and unchecks the rest. setChecked does not emit
    // clicked, so _pick is not re-entered.
    for (auto& [button, k] : _shape_btns) button->setChecked(k == key);
    _canvas->set_style(style);
}

void ShapeCutDialog::_pick_color() {
    const raster::Color c = _canvas->style().border_color;
    const QColor picked = QColorDialog::getColor(QColor(c.r, c.g, c.b), this, QStringLiteral("테두리 색"));
    // Cancelling the colour dialog returns an invalid colour; style and swatch then stay as they
    // are.
    if (!picked.isValid()) return;
    CutStyle style = _canvas->style();
    style.border_color = {uint8_t(picked.red()), uint8_t(picked.green()), uint8_t(picked.blue()), 255};
    _canvas->set_style(style);
    // Reads the colour back from the canvas, so it has to follow set_style.
    _update_color_swatch();
    _sync();
}

void ShapeCutDialog::_update_color_swatch() {
    const raster::Color c = _canvas->style().border_color;
    _bcol->setStyleSheet(QStringLiteral("background:rgb(%1,%2,%3);border:1px solid %4;border-radius:6px;")
                            .arg(c.r)
                            .arg(c.g)
                            .arg(c.b)
                            .arg(QLatin1String(widgets::theme::BORDER_STRONG)));
}

// Starts from the canvas's own style, so the key and border colour, which no widget here can
// supply, survive the update.
void ShapeCutDialog::_sync() {
    CutStyle style = _canvas->style();
    style.border_w = _bw->value();
    style.shadow = _sh->isChecked();
    // A combo with no selection reports -1, which is raised to 0, the transparent entry.
    style.bg = CANVAS_BG[size_t(std::max(0, _bgc->currentIndex()))].color;
    _canvas->set_style(style);
}

void ShapeCutDialog::_add() {
    // The callback gets a reference to a temporary tile, so it must copy the image to keep it.
    if (_on_add) _on_add(_canvas->result());
    accept();
}

void ShapeCutDialog::_save() {
    const raster::Image tile = _canvas->result();
    std::filesystem::path path;
    try {
        // PNG can store the transparent area around the shape when no background is chosen.
        path = save::savedir::save_image(tile, "shape", "도형", save::formats::Format::Png);
    } catch (const std::exception& e) {
        // The file is written whole under a new name or not at all; the
        // dialog stays open with its shape, trace and options.
        widgets::qt_helpers::report_failure(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), e);
        return;
    }
    const QString where = core::paths::to_qstring(path);
    widgets::qt_helpers::saved_dialog(
        this, where, QStringLiteral("저장했습니다.  (%1×%2)\n%3").arg(tile.width()).arg(tile.height()).arg(where));
    accept();
}

}  // namespace features::collage::shape_cut
