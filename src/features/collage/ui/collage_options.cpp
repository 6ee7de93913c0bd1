/*
 * Builds the card of collage settings and reads it back on request. The widgets themselves hold
 * the values: an edit only emits changed, and the listener then asks collage_options, out_size or
 * current_layout for the present state. Pickers without item data rely on entry i being row i of
 * their table, while the shape and position pickers carry their key as data. Section supplies the
 * foldable groups, whose visibility follows the checked state of their head button.
 */
#include "features/collage/ui/collage_options.h"

#include "engines/shapes/shapes.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace features::collage {

namespace layouts = engines::collage;

namespace {

using widgets::qt_helpers::qs;

}  // namespace

// The range is set before the value, because a spin box clamps its value to the range in force and
// starts with 0 to 99.
QSpinBox* CollageOptionsPanel::_spin(int lo, int hi, int value, const QString& suffix) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setSingleStep(1);
    s->setValue(value);
    s->setSuffix(suffix);
    return s;
}

// Builds a clickable head above a body that holds the rows. The checked state of the head is the
// one record of whether the section is open.
Section::Section(const QString& title, bool opened) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    _head = new QToolButton;
    _head->setObjectName(QStringLiteral("head"));
    _head->setText(title);
    _head->setCheckable(true);
    _head->setChecked(opened);
    _head->setArrowType(opened ? Qt::DownArrow : Qt::RightArrow);
    _head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _head->setStyleSheet(
        QStringLiteral("QToolButton{border:none;font-weight:800;font-size:13px;color:%1;padding:4px 2px;"
                       "text-align:left;}")
            .arg(widgets::theme::TEXT));
    // Connected after setChecked, so the starting state does not pass through _toggle. That is why
    // the arrow and the visibility of the body are also set by hand in this constructor.
    connect(_head, &QToolButton::toggled, this, [this](bool on) { _toggle(on); });
    lay->addWidget(_head);
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("body"));
    _rows = new QVBoxLayout(_body);
    _rows->setContentsMargins(2, 0, 2, 4);
    _rows->setSpacing(6);
    _body->setVisible(opened);
    lay->addWidget(_body);
}

void Section::_toggle(bool on) {
    _head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    _body->setVisible(on);
}

// Going through the button keeps the arrow and the body in step. On a section that is already
// open, setChecked changes nothing and emits nothing.
void Section::unfold() { _head->setChecked(true); }

// Reads the items from left to right as text and widgets. A text directly before a widget becomes
// its label, a text before another text or at the end stands alone, and a widget without a text
// before it is added bare. The returned layout belongs to the section.
QLayout* Section::add_row(std::initializer_list<Item> items) {
    // The row wraps where the window is narrow; a label stays with the widget after it.
    auto* row = new widgets::flow_layout::FlowLayout(8);
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QString* text = std::get_if<QString>(&*it);
        if (!text) {
            row->addWidget(std::get<QWidget*>(*it));
            continue;
        }
        const auto next = std::next(it);
        // The end test has to come first, since a text in the last place has no item after it to
        // look at.
        if (next == items.end() || !std::holds_alternative<QWidget*>(*next)) {
            row->addWidget(new QLabel(*text));
            continue;
        }
        widgets::page_scaffold::add_options(row, {{*text, std::get<QWidget*>(*next)}});
        // The widget was added together with its label, so the loop skips it. For a check box, a
        // text and a combo box, the loop therefore runs twice: once for the check box and once for
        // the labelled pair.
        it = next;
    }
    // Until this point the row has no parent widget. Adding it here puts its widgets into the
    // body, so they fold away with it.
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

// Creates the row that is always visible. The layout, size and background pickers get labels only,
// so their entries must stay in table order for the getters below to find the right row.
QLayout* CollageOptionsPanel::_basic_row() {
    _layout_combo = new QComboBox;
    _layout_combo->setObjectName(QStringLiteral("layout"));
    for (const layouts::Layout& l : layouts::LAYOUTS) _layout_combo->addItem(qs(l.label));
    _size_combo = new QComboBox;
    _size_combo->setObjectName(QStringLiteral("size"));
    for (const layouts::OutSize& s : layouts::OUT_SIZES) _size_combo->addItem(qs(s.label));
    _gap = _spin(0, 100, 8, QStringLiteral(" px"));
    _gap->setObjectName(QStringLiteral("gap"));
    _bg = new QComboBox;
    _bg->setObjectName(QStringLiteral("background"));
    for (const layouts::Background& b : layouts::BG) _bg->addItem(qs(b.label));
    _save_btn = widgets::qt_helpers::role_button(QStringLiteral("콜라주 저장"), "Primary");

    // Connected after the entries are added, because the first addItem already changes the index
    // from -1 to 0. _on_layout uses _tilt_sec, which the constructor creates only after this row.
    // The layout picker takes this detour, while the other controls emit changed directly.
    connect(_layout_combo, &QComboBox::currentIndexChanged, this, [this] { _on_layout(); });
    connect(_size_combo, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_gap, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_bg, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_save_btn, &QPushButton::clicked, this, &CollageOptionsPanel::save_requested);

    auto* row = new widgets::flow_layout::FlowLayout(10);
    widgets::page_scaffold::add_options(row, {{QStringLiteral("배치"), _layout_combo},
                                              {QStringLiteral("크기"), _size_combo},
                                              {QStringLiteral("간격"), _gap},
                                              {QStringLiteral("배경"), _bg},
                                              {{}, _save_btn}});
    return row;
}

Section* CollageOptionsPanel::_shape_section() {
    _shape_sec = new Section(QStringLiteral("💗 중앙 도형 얹기  (하트·마름모를 격자 위에 겹칩니다)"));
    _shape_sec->setObjectName(QStringLiteral("shape_section"));
    _ov_on = new QCheckBox(QStringLiteral("사용"));
    _ov_on->setObjectName(QStringLiteral("ov_on"));
    _ov_shape = new QComboBox;
    _ov_shape->setObjectName(QStringLiteral("ov_shape"));
    // The key is stored with each entry, so collage_options reads it back without depending on the
    // order of the table.
    for (const engines::shapes::Shape& s : engines::shapes::SHAPES) _ov_shape->addItem(qs(s.label), qs(s.key));
    // Starts on the entry with this key instead of the first one. Were the key gone from the
    // table, nothing would be selected and overlay_shape would be read as an empty string.
    _ov_shape->setCurrentIndex(_ov_shape->findData(QStringLiteral("diamond")));
    _ov_pct = _spin(10, 95, 46, QStringLiteral(" %"));
    _ov_pct->setObjectName(QStringLiteral("ov_pct"));
    _ov_pos = new QComboBox;
    _ov_pos->setObjectName(QStringLiteral("ov_pos"));
    for (const layouts::Position& p : layouts::POSITIONS) _ov_pos->addItem(qs(p.label), qs(p.code));
    _ov_border = _spin(0, 60, 14, QStringLiteral(" px"));
    _ov_border->setObjectName(QStringLiteral("ov_border"));
    _ov_shadow = new QCheckBox(QStringLiteral("그림자"));
    _ov_shadow->setObjectName(QStringLiteral("ov_shadow"));
    // Like the other starting values here, this is set before the connections, so building the
    // section emits no changed.
    _ov_shadow->setChecked(true);

    connect(_ov_on, &QCheckBox::toggled, this, &CollageOptionsPanel::changed);
    connect(_ov_shape, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_ov_pct, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_ov_pos, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_ov_border, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_ov_shadow, &QCheckBox::toggled, this, &CollageOptionsPanel::changed);

    // The two check boxes carry their own text, so they go in bare, while each text here labels
    // the control after it.
    _shape_sec->add_row({_ov_on, QStringLiteral("모양"), _ov_shape, QStringLiteral("크기"), _ov_pct,
                         QStringLiteral("위치"), _ov_pos, QStringLiteral("테두리"), _ov_border, _ov_shadow});
    auto* hint = new QLabel(QStringLiteral("목록에서 고른 사진이 중앙에 올라가고 나머지가 배경이 됩니다."));
    hint->setObjectName(QStringLiteral("Muted"));
    _shape_sec->add_row({hint});
    return _shape_sec;
}

Section* CollageOptionsPanel::_tilt_section() {
    _tilt_sec = new Section(QStringLiteral("🌀 기울기 배치 설정  (‘기울어진’ 배치를 골랐을 때 적용)"));
    _tilt_sec->setObjectName(QStringLiteral("tilt_section"));
    _tilt_deg = _spin(0, 25, 8, QStringLiteral(" °"));
    _tilt_deg->setObjectName(QStringLiteral("tilt_deg"));
    _tilt_ov = _spin(0, 60, 18, QStringLiteral(" %"));
    _tilt_ov->setObjectName(QStringLiteral("tilt_ov"));
    _tilt_bd = _spin(0, 40, 10, QStringLiteral(" px"));
    _tilt_bd->setObjectName(QStringLiteral("tilt_bd"));
    // The three boxes need no handler of their own, since collage_options reads them all again
    // after each change.
    for (QSpinBox* s : {_tilt_deg, _tilt_ov, _tilt_bd})
        connect(s, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    _tilt_sec->add_row(
        {QStringLiteral("기울기"), _tilt_deg, QStringLiteral("겹침"), _tilt_ov, QStringLiteral("테두리"), _tilt_bd});
    return _tilt_sec;
}

// Choosing a tilted layout opens the section with its settings. Choosing another one leaves the
// section as it is, so one the user opened does not close by itself.
void CollageOptionsPanel::_on_layout() {
    if (current_layout().kind == "tilt") _tilt_sec->unfold();
    emit changed();
}

// Takes a fresh snapshot of the controls. The overlay and tilt values are filled in even when the
// overlay is off or the layout is not tilted. Percentages stay whole numbers, 46 and not 0.46. The
// overlay index comes from the caller, because the panel does not know the photos.
layouts::CollageOptions CollageOptionsPanel::collage_options(int overlay_index) const {
    layouts::CollageOptions o;
    o.gap = _gap->value();
    o.bg = _background().color;
    o.overlay = _ov_on->isChecked();
    o.overlay_shape = _ov_shape->currentData().toString().toStdString();
    o.overlay_pct = _ov_pct->value();
    o.overlay_pos = _ov_pos->currentData().toString().toStdString();
    o.overlay_border = _ov_border->value();
    o.overlay_shadow = _ov_shadow->isChecked();
    o.overlay_index = overlay_index;
    o.tilt_deg = _tilt_deg->value();
    o.tilt_overlap = _tilt_ov->value();
    o.tilt_border = _tilt_bd->value();
    return o;
}

const layouts::Layout& CollageOptionsPanel::current_layout() const {
    // A combo box without a selection reports -1, which would become a huge number as size_t and
    // make at() throw. Raising it to 0 falls back to the first layout.
    return layouts::LAYOUTS.at(size_t(std::max(0, _layout_combo->currentIndex())));
}

std::pair<int, int> CollageOptionsPanel::out_size() const {
    const layouts::OutSize& s = layouts::OUT_SIZES.at(size_t(std::max(0, _size_combo->currentIndex())));
    return {s.width, s.height};
}

// Item i of the background picker is row i of the table.
const layouts::Background& CollageOptionsPanel::_background() const {
    // Both ends are limited, so no selection gives the first background and an index past the
    // table gives the last.
    return layouts::BG.at(size_t(std::clamp(_bg->currentIndex(), 0, int(layouts::BG.size()) - 1)));
}

// Only a background with an alpha of exactly 0 counts; a partly transparent colour does not.
bool CollageOptionsPanel::is_transparent() const { return _background().color.a == 0; }

}  // namespace features::collage
