// The watermark group of the collage options panel: the mark stamped on the
// finished collage, and the record it becomes.
#include "features/collage/ui/collage_options.h"

#include "core/image_kinds.h"
#include "toolkit/imaging_fonts.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace features::collage {

namespace {

using widgets::qt_helpers::qs;

// The range is set before the value because setValue clamps to the range in force at that moment.
QDoubleSpinBox* dspin(double lo, double hi, double value) {
    auto* s = new QDoubleSpinBox;
    s->setRange(lo, hi);
    s->setSingleStep(0.5);
    s->setValue(value);
    s->setSuffix(QStringLiteral(" %"));
    return s;
}

}  // namespace

// Creates the widgets with their starting values, then connects them, then places them in two
// rows. Connecting last matters: filling a combo box or setting a value emits change signals, and
// these would otherwise go out as `changed` while the group is half built.
Section* CollageOptionsPanel::_wm_section() {
    _wm_sec = new Section(QStringLiteral("💧 워터마크  (완성된 콜라주에 내 블로그명을 새깁니다)"));
    _wm_sec->setObjectName(QStringLiteral("watermark_section"));
    _wm_on = new QCheckBox(QStringLiteral("사용"));
    _wm_on->setObjectName(QStringLiteral("wm_on"));
    _wm_text = new QLineEdit;
    _wm_text->setObjectName(QStringLiteral("wm_text"));
    _wm_text->setPlaceholderText(QStringLiteral("예: 핀도의 일상기록 / ⓒ내블로그"));
    _wm_text->setMinimumWidth(150);
    _wm_font = new QComboBox;
    _wm_font->setObjectName(QStringLiteral("wm_font"));
    // The label is only for display; the path travels as item data, which watermark_spec reads
    // back. The style and position boxes below carry their codes the same way.
    for (const toolkit::imaging::FontChoice& f : toolkit::imaging::available_fonts())
        _wm_font->addItem(QString::fromStdString(f.label), QString::fromStdString(f.path));
    _wm_style = new QComboBox;
    _wm_style->setObjectName(QStringLiteral("wm_style"));
    for (const save::watermark::Choice& s : save::watermark::STYLES) _wm_style->addItem(qs(s.label), qs(s.code));
    _wm_color_btn = widgets::qt_helpers::role_button(QStringLiteral("색"), "Secondary");
    _wm_color_btn->setFixedWidth(52);
    // Needs the button to exist and _wm_color to hold its starting colour already.
    _paint_color_btn();
    _wm_size = dspin(1.0, 40.0, 7.0);
    _wm_size->setObjectName(QStringLiteral("wm_size"));
    _wm_op = _spin(5, 100, 70, QStringLiteral(" %"));
    _wm_op->setObjectName(QStringLiteral("wm_op"));
    _wm_pos = new QComboBox;
    _wm_pos->setObjectName(QStringLiteral("wm_pos"));
    for (const save::watermark::Choice& p : save::watermark::WM_POSITIONS) _wm_pos->addItem(qs(p.label), qs(p.code));
    // Starts on the second entry from the end, which would be index 7 in a list of nine. Appending
    // to or reordering WM_POSITIONS therefore changes the default.
    _wm_pos->setCurrentIndex(_wm_pos->count() - 2);
    _wm_margin = dspin(0.0, 20.0, 3.0);
    _wm_margin->setObjectName(QStringLiteral("wm_margin"));
    _wm_logo = widgets::qt_helpers::role_button(QStringLiteral("로고 PNG"), "Secondary");
    _wm_logo->setToolTip(QStringLiteral("로고 이미지를 쓰면 글자 대신 로고가 들어갑니다. 다시 누르면 해제"));

    connect(_wm_on, &QCheckBox::toggled, this, &CollageOptionsPanel::changed);
    connect(_wm_text, &QLineEdit::textChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_font, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_style, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    // The colour and logo buttons are not tied to `changed` directly, since a cancelled dialog
    // must not cause a render; their handlers emit it themselves.
    connect(_wm_color_btn, &QPushButton::clicked, this, [this] { _pick_color(); });
    connect(_wm_size, &QDoubleSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_op, &QSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_pos, &QComboBox::currentIndexChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_margin, &QDoubleSpinBox::valueChanged, this, &CollageOptionsPanel::changed);
    connect(_wm_logo, &QPushButton::clicked, this, [this] { _pick_logo(); });

    _wm_sec->add_row(
        {_wm_on, _wm_text, QStringLiteral("글꼴"), _wm_font, QStringLiteral("모양"), _wm_style, _wm_color_btn, _wm_logo});
    _wm_sec->add_row({QStringLiteral("크기"), _wm_size, QStringLiteral("투명도"), _wm_op, QStringLiteral("위치"), _wm_pos,
                      QStringLiteral("여백"), _wm_margin});
    return _wm_sec;
}

// Picks dark or white lettering by the weighted brightness of the colour. The weights add up to
// 1000, so the result runs from 0 to 255. Yellow (255, 255, 0) gives about 226 and gets dark text,
// pure red gives about 76 and gets white, and a grey of exactly 150 still gets white.
void CollageOptionsPanel::_paint_color_btn() {
    const QColor& c = _wm_color;
    const double brightness = (299.0 * c.red() + 587.0 * c.green() + 114.0 * c.blue()) / 1000.0;
    const QString fg = brightness > 150 ? QStringLiteral("#111") : QStringLiteral("#fff");
    _wm_color_btn->setStyleSheet(
        QStringLiteral("padding:0px;font-weight:800;background:%1;color:%2;border:1px solid %3;border-radius:8px;")
            .arg(c.name(QColor::HexRgb), fg, widgets::theme::BORDER));
}

void CollageOptionsPanel::_pick_color() {
    const QColor c = QColorDialog::getColor(_wm_color, this, QStringLiteral("워터마크 글자색"));
    // A cancelled dialog returns an invalid colour, and the old one is kept.
    if (!c.isValid()) return;
    // Rebuilding from the three channels drops any alpha; the strength of the mark comes from
    // _wm_op alone.
    _wm_color = QColor(c.red(), c.green(), c.blue());
    _paint_color_btn();
    emit changed();
}

// One button both sets and clears the logo, and a non-empty _logo_path is what tells the two
// states apart. The caption has to change together with the path. Only the path is kept; the image
// is not opened here.
void CollageOptionsPanel::_pick_logo() {
    if (!_logo_path.isEmpty()) {
        _logo_path.clear();
        _wm_logo->setText(QStringLiteral("로고 PNG"));
        emit changed();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 로고 선택"), QString(),
                                                      core::image_kinds::dialog_filter(core::image_kinds::Kind::Logo));
    if (path.isEmpty()) return;
    _logo_path = path;
    _wm_logo->setText(QStringLiteral("로고 해제"));
    emit changed();
}

// Fills every field from the widgets even when the mark is switched off, and leaves it to the
// receiver to heed `enabled`. Text and logo path may both be set. A combo box with no current
// entry gives an empty string, and toStdString yields UTF-8, so Korean text and paths reach the
// record in that encoding.
save::watermark::WatermarkSpec CollageOptionsPanel::watermark_spec() const {
    save::watermark::WatermarkSpec s;
    s.enabled = _wm_on->isChecked();
    s.text = _wm_text->text().toStdString();
    s.logo_path = _logo_path.toStdString();
    s.font_path = _wm_font->currentData().toString().toStdString();
    s.style = _wm_style->currentData().toString().toStdString();
    s.color = raster::Color(_wm_color.red(), _wm_color.green(), _wm_color.blue());
    s.size_pct = _wm_size->value();
    s.opacity = _wm_op->value();
    s.position = _wm_pos->currentData().toString().toStdString();
    s.margin_pct = _wm_margin->value();
    return s;
}

}  // namespace features::collage
