#include "features/collage/ui/shape_cut_dialog.h"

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
    canvas = new ShapeCanvas(photo);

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
        choices.emplace_back(QString::fromUtf8(s.label.data(), qsizetype(s.label.size())), std::string(s.key));
    choices.emplace_back(QStringLiteral("\u270F\uFE0F 자유형"), "free");
    for (const auto& [label, key] : choices) {
        auto* b = new QPushButton(label);
        b->setObjectName(QStringLiteral("Secondary"));
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, key = key] { _pick(key); });
        _shape_btns.emplace_back(b, key);
        shapes_row->addWidget(b);
    }
    shapes_row->addStretch(1);
    root->addLayout(shapes_row);

    auto* canvas_row = new QHBoxLayout;
    canvas_row->setSpacing(14);
    canvas_row->addWidget(canvas);
    root->addLayout(canvas_row, 1);

    auto* opts = new QHBoxLayout;
    opts->setSpacing(8);
    opts->addWidget(new QLabel(QStringLiteral("테두리")));
    bw = new QSpinBox;
    bw->setRange(0, 40);
    bw->setValue(10);
    bw->setSuffix(QStringLiteral(" px"));
    connect(bw, &QSpinBox::valueChanged, this, [this] { _sync(); });
    opts->addWidget(bw);
    bcol = new QPushButton(QStringLiteral("색"));
    bcol->setObjectName(QStringLiteral("Secondary"));
    bcol->setFixedWidth(52);
    connect(bcol, &QPushButton::clicked, this, [this] { _pick_color(); });
    opts->addWidget(bcol);
    sh = new QCheckBox(QStringLiteral("그림자"));
    sh->setChecked(true);
    connect(sh, &QCheckBox::stateChanged, this, [this] { _sync(); });
    opts->addWidget(sh);
    opts->addWidget(new QLabel(QStringLiteral("배경")));
    bgc = new QComboBox;
    for (const Background& b : CANVAS_BG) bgc->addItem(QString::fromUtf8(b.label.data(), qsizetype(b.label.size())));
    connect(bgc, &QComboBox::currentIndexChanged, this, [this] { _sync(); });
    opts->addWidget(bgc);
    auto* redraw = new QPushButton(QStringLiteral("다시 그리기"));
    redraw->setObjectName(QStringLiteral("Secondary"));
    connect(redraw, &QPushButton::clicked, canvas, &ShapeCanvas::clear_stroke);
    opts->addWidget(redraw);
    opts->addStretch(1);
    root->addLayout(opts);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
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
    _pick("heart");
}

void ShapeCutDialog::_pick(const std::string& key) {
    canvas->key = key;
    for (auto& [button, k] : _shape_btns) button->setChecked(k == key);
    canvas->_rebuild();
}

void ShapeCutDialog::_pick_color() {
    const raster::Color c = canvas->border_color;
    const QColor picked = QColorDialog::getColor(QColor(c.r, c.g, c.b), this, QStringLiteral("테두리 색"));
    if (!picked.isValid()) return;
    canvas->border_color = {uint8_t(picked.red()), uint8_t(picked.green()), uint8_t(picked.blue()), 255};
    _update_color_swatch();
    _sync();
}

void ShapeCutDialog::_update_color_swatch() {
    const raster::Color c = canvas->border_color;
    bcol->setStyleSheet(QStringLiteral("background:rgb(%1,%2,%3);border:1px solid %4;border-radius:6px;")
                            .arg(c.r)
                            .arg(c.g)
                            .arg(c.b)
                            .arg(QLatin1String(widgets::theme::BORDER_STRONG)));
}

void ShapeCutDialog::_sync() {
    canvas->border_w = bw->value();
    canvas->shadow = sh->isChecked();
    canvas->bg = CANVAS_BG[size_t(std::max(0, bgc->currentIndex()))].color;
    canvas->_rebuild();
}

void ShapeCutDialog::_add() {
    if (_on_add) _on_add(canvas->result());
    accept();
}

void ShapeCutDialog::_save() {
    const raster::Image tile = canvas->result();
    std::string path;
    try {
        path = save::savedir::save_image(tile, "shape", "도형", save::formats::Format::Png);
    } catch (const std::exception& e) {
        // The file is written whole under a new name or not at all; the
        // dialog stays open with its shape, trace and options.
        widgets::qt_helpers::report_failure(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), e);
        return;
    }
    const QString where = QString::fromStdString(path);
    widgets::qt_helpers::saved_dialog(
        this, where, QStringLiteral("저장했습니다.  (%1×%2)\n%3").arg(tile.width()).arg(tile.height()).arg(where));
    accept();
}

}  // namespace features::collage::shape_cut
