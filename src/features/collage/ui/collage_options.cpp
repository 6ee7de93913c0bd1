#include "features/collage/ui/collage_options.h"

#include "engines/shapes/shapes.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <string_view>

namespace features::collage {

namespace layouts = engines::collage;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

QSpinBox* _spin(int lo, int hi, int value, const QString& suffix) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setSingleStep(1);
    s->setValue(value);
    s->setSuffix(suffix);
    return s;
}

Section::Section(const QString& title, bool opened) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    head = new QToolButton;
    head->setText(title);
    head->setCheckable(true);
    head->setChecked(opened);
    head->setArrowType(opened ? Qt::DownArrow : Qt::RightArrow);
    head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    head->setStyleSheet(
        QStringLiteral("QToolButton{border:none;font-weight:800;font-size:13px;color:%1;padding:4px 2px;"
                       "text-align:left;}")
            .arg(widgets::theme::TEXT));
    connect(head, &QToolButton::toggled, this, [this](bool on) { _toggle(on); });
    lay->addWidget(head);
    body = new QWidget;
    _rows = new QVBoxLayout(body);
    _rows->setContentsMargins(2, 0, 2, 4);
    _rows->setSpacing(6);
    body->setVisible(opened);
    lay->addWidget(body);
}

void Section::_toggle(bool on) {
    head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(on);
}

QHBoxLayout* Section::add_row(std::initializer_list<Item> items) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const Item& item : items) {
        if (const QString* text = std::get_if<QString>(&item))
            row->addWidget(new QLabel(*text));
        else
            row->addWidget(std::get<QWidget*>(item));
    }
    row->addStretch(1);
    _rows->addLayout(row);
    return row;
}

CollageOptionsPanel::CollageOptionsPanel() {
    setObjectName(QStringLiteral("Card"));
    _wm_color = QColor(255, 255, 255);
    _logo_path.clear();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 14, 24, 14);
    lay->setSpacing(6);
    lay->addLayout(_basic_row());
    lay->addWidget(_shape_section());
    lay->addWidget(_tilt_section());
    lay->addWidget(_wm_section());
}

QHBoxLayout* CollageOptionsPanel::_basic_row() {
    layout_combo = new QComboBox;
    for (const layouts::Layout& l : layouts::LAYOUTS) layout_combo->addItem(qs(l.label));
    size_combo = new QComboBox;
    for (const layouts::OutSize& s : layouts::OUT_SIZES) size_combo->addItem(qs(s.label));
    gap = _spin(0, 100, 8, QStringLiteral(" px"));
    bg = new QComboBox;
    for (const layouts::Background& b : layouts::BG) bg->addItem(qs(b.label));
    save_btn = widgets::qt_helpers::role_button(QStringLiteral("콜라주 저장"), "Primary");

    connect(layout_combo, &QComboBox::currentIndexChanged, this, [this] { _on_layout(); });
    connect(size_combo, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(gap, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(bg, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(save_btn, &QPushButton::clicked, this, &CollageOptionsPanel::save_requested);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new QLabel(QStringLiteral("배치")));
    row->addWidget(layout_combo);
    row->addWidget(new QLabel(QStringLiteral("크기")));
    row->addWidget(size_combo);
    row->addWidget(new QLabel(QStringLiteral("간격")));
    row->addWidget(gap);
    row->addWidget(new QLabel(QStringLiteral("배경")));
    row->addWidget(bg);
    row->addStretch(1);
    row->addWidget(save_btn);
    return row;
}

Section* CollageOptionsPanel::_shape_section() {
    _shape_sec = new Section(QStringLiteral("💗 중앙 도형 얹기  (하트·마름모를 격자 위에 겹칩니다)"));
    ov_on = new QCheckBox(QStringLiteral("사용"));
    ov_shape = new QComboBox;
    for (const engines::shapes::Shape& s : engines::shapes::SHAPES) ov_shape->addItem(qs(s.label), qs(s.key));
    ov_shape->setCurrentIndex(ov_shape->findData(QStringLiteral("diamond")));
    ov_pct = _spin(10, 95, 46, QStringLiteral(" %"));
    ov_pos = new QComboBox;
    for (const layouts::Position& p : layouts::POSITIONS) ov_pos->addItem(qs(p.label), qs(p.code));
    ov_border = _spin(0, 60, 14, QStringLiteral(" px"));
    ov_shadow = new QCheckBox(QStringLiteral("그림자"));
    ov_shadow->setChecked(true);

    connect(ov_on, &QCheckBox::toggled, this, &CollageOptionsPanel::changed);
    connect(ov_shape, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(ov_pct, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(ov_pos, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(ov_border, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(ov_shadow, &QCheckBox::toggled, this, &CollageOptionsPanel::changed);

    _shape_sec->add_row({ov_on, QStringLiteral("모양"), ov_shape, QStringLiteral("크기"), ov_pct,
                         QStringLiteral("위치"), ov_pos, QStringLiteral("테두리"), ov_border, ov_shadow});
    auto* hint = new QLabel(QStringLiteral("목록에서 고른 사진이 중앙에 올라가고 나머지가 배경이 됩니다."));
    hint->setObjectName(QStringLiteral("Muted"));
    _shape_sec->add_row({hint});
    return _shape_sec;
}

Section* CollageOptionsPanel::_tilt_section() {
    _tilt_sec = new Section(QStringLiteral("🌀 기울기 배치 설정  (‘기울어진’ 배치를 골랐을 때 적용)"));
    tilt_deg = _spin(0, 25, 8, QStringLiteral(" °"));
    tilt_ov = _spin(0, 60, 18, QStringLiteral(" %"));
    tilt_bd = _spin(0, 40, 10, QStringLiteral(" px"));
    for (QSpinBox* s : {tilt_deg, tilt_ov, tilt_bd})
        connect(s, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    _tilt_sec->add_row(
        {QStringLiteral("기울기"), tilt_deg, QStringLiteral("겹침"), tilt_ov, QStringLiteral("테두리"), tilt_bd});
    return _tilt_sec;
}

void CollageOptionsPanel::_on_layout() {
    if (current_layout().kind == "tilt") _tilt_sec->head->setChecked(true);
    emit changed();
}

layouts::CollageOptions CollageOptionsPanel::collage_options(int overlay_index) const {
    layouts::CollageOptions o;
    o.gap = gap->value();
    for (const layouts::Background& b : layouts::BG)
        if (qs(b.label) == bg->currentText()) o.bg = b.color;
    o.overlay = ov_on->isChecked();
    o.overlay_shape = ov_shape->currentData().toString().toStdString();
    o.overlay_pct = ov_pct->value();
    o.overlay_pos = ov_pos->currentData().toString().toStdString();
    o.overlay_border = ov_border->value();
    o.overlay_shadow = ov_shadow->isChecked();
    o.overlay_index = overlay_index;
    o.tilt_deg = tilt_deg->value();
    o.tilt_overlap = tilt_ov->value();
    o.tilt_border = tilt_bd->value();
    return o;
}

const layouts::Layout& CollageOptionsPanel::current_layout() const {
    return layouts::LAYOUTS.at(size_t(std::max(0, layout_combo->currentIndex())));
}

std::pair<int, int> CollageOptionsPanel::out_size() const {
    const layouts::OutSize& s = layouts::OUT_SIZES.at(size_t(std::max(0, size_combo->currentIndex())));
    return {s.width, s.height};
}

bool CollageOptionsPanel::is_transparent() const { return bg->currentText() == QStringLiteral("투명"); }

}  // namespace features::collage
