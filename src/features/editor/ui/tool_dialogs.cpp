/*
 * Builds the editor's three tool windows in code and turns their controls into plain values. Each
 * constructor creates the widgets, gives them their starting values, then wires them so that a
 * change ends in the dialog's changed signal. That signal carries no data: a listener reads the
 * state back through params() or the retouch getters, which look at the live widgets. The colour
 * rows sit between swatch clicks and the text dialog, holding their colour and passing on their
 * own changed. Retouch is modal, while the text and sticker windows leave the canvas usable and
 * can ask for another item through add_more.
 */
#include "features/editor/ui/tool_dialogs.h"

#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace features::editor {

using widgets::qt_helpers::role_button;

namespace {

// "취소" rejects, the accepting button accepts; `extra` (may be null) goes first, before the stretch.
QHBoxLayout* button_row(QDialog* d, const QString& accept_text, QPushButton* extra) {
    // The row and both role buttons start without a parent; adding the row to a layout installed
    // on the dialog hands them over to it. A caller that never adds the row would leak it.
    auto* row = new QHBoxLayout;
    if (extra) row->addWidget(extra);
    row->addStretch(1);
    QPushButton* cancel = role_button(QStringLiteral("취소"), "Secondary");
    QPushButton* ok = role_button(accept_text, "Primary");
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

// The text tool's alignments in picker order: the id TextParams::align holds, then the label shown.
constexpr std::pair<const char*, const char*> kAligns[] = {{"center", "가운데"}, {"left", "왼쪽"}, {"right", "오른쪽"}};

// A floating placement dialog: non-modal, on top, released when closed.
void placement_window(QDialog* d, const QString& title) {
    d->setWindowTitle(title);
    d->setModal(false);
    d->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    d->setMinimumWidth(360);
    // QDialog's done() honours this attribute, so accepting or rejecting deletes the dialog just
    // as closing the window does. Whoever opened it must not use a plain pointer afterwards, and
    // it must be allocated with new.
    d->setAttribute(Qt::WA_DeleteOnClose);
}

// Only red, green and blue reach the style, so alpha does not show in a swatch. Color(255, 214, 0)
// yields "background:rgb(255, 214, 0)" followed by the themed border.
QString swatch_style(raster::Color c) {
    return QStringLiteral("background:rgb(%1, %2, %3);border:1px solid ").arg(c.r).arg(c.g).arg(c.b) +
           widgets::theme::BORDER + QStringLiteral(";border-radius:5px;");
}

}  // namespace

// ---- portrait retouch ----

RetouchDialog::RetouchDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("인물 보정"));
    setModal(true);
    setMinimumWidth(360);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 18, 20, 16);
    v->setSpacing(12);
    auto* info =
        new QLabel(QStringLiteral("피부를 부드럽게 하고 화사하게 만듭니다.\n"
                                  "눈·머리카락 등 디테일은 살립니다. 슬라이더를 놓으면 미리보기가 갱신됩니다."));
    info->setObjectName("Muted");
    v->addWidget(info);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("보정 강도")));
    _s = new QSlider(Qt::Horizontal);
    _s->setObjectName(QStringLiteral("strength"));
    _s->setRange(0, 100);
    _s->setValue(50);
    row->addWidget(_s, 1);
    // A literal that must match the slider's starting 50: valueChanged is connected further down,
    // so the setValue above does not fill this label.
    _val = new QLabel(QStringLiteral("50"));
    _val->setObjectName(QStringLiteral("strength_value"));
    _val->setFixedWidth(36);
    row->addWidget(_val);
    v->addLayout(row);

    // Both boxes are ticked before their signals are connected, so building the dialog emits no
    // changed.
    _face = new QCheckBox(QStringLiteral("얼굴 영역만 자동 인식해서 적용 (인물 사진 권장)"));
    _face->setObjectName(QStringLiteral("face_only"));
    _face->setChecked(true);
    _precise = new QCheckBox(QStringLiteral("정밀 보정 — 눈·입은 또렷하게 두고 눈을 살짝 밝게"));
    _precise->setObjectName(QStringLiteral("precise"));
    _precise->setChecked(true);
    v->addWidget(_face);
    v->addWidget(_precise);
    v->addLayout(button_row(this, QStringLiteral("적용"), nullptr));

    // The retouch is heavy: the preview follows a release, not every step.
    connect(_s, &QSlider::valueChanged, this, [this](int x) { _val->setText(QString::number(x)); });
    connect(_s, &QSlider::sliderReleased, this, &RetouchDialog::changed);
    // A tick is a single step, so the boxes emit changed at once. The state argument is dropped,
    // as Qt allows when the receiver takes fewer parameters.
    connect(_face, &QCheckBox::stateChanged, this, &RetouchDialog::changed);
    connect(_precise, &QCheckBox::stateChanged, this, &RetouchDialog::changed);
}

// Maps the slider's 0 to 100 onto 0.0 to 1.0: the initial 50 gives 0.5. Dividing by 100.0 rather
// than 100 keeps the fraction.
double RetouchDialog::strength() const { return _s->value() / 100.0; }
bool RetouchDialog::face_only() const { return _face->isChecked(); }
bool RetouchDialog::is_precise() const { return _precise->isChecked(); }

// ---- colour row ----

ColorRow::ColorRow(raster::Color initial) : QWidget(nullptr), _color(initial.r, initial.g, initial.b) {
    // The row is created without a parent and belongs to nobody until a layout takes it in. Its
    // starting colour was copied from three channels, so an alpha in `initial` is not carried
    // over.
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    for (const raster::Color c : TEXT_SWATCHES) {
        auto* b = new QPushButton;
        b->setFixedSize(26, 24);
        b->setStyleSheet(swatch_style(c));
        // The colour is captured by value because the loop variable is gone by the time a button
        // is clicked.
        connect(b, &QPushButton::clicked, this, [this, c] { _set(c); });
        h->addWidget(b);
    }
    QPushButton* pick = role_button(QStringLiteral("직접"), "Secondary");
    connect(pick, &QPushButton::clicked, this, [this] { _pick(); });
    h->addWidget(pick);
    _sw = new QLabel;
    _sw->setFixedSize(26, 24);
    h->addWidget(_sw);
    h->addStretch(1);
    // Painted directly instead of through _set, so the starting colour shows without emitting
    // changed. The label must already exist here, since _paint dereferences it.
    _paint();
}

// Single path for swatch clicks and picked colours. The colour is stored before changed goes out,
// because listeners answer by reading color() and would otherwise get the old one. Choosing the
// current colour again still emits.
void ColorRow::_set(raster::Color c) {
    _color = raster::Color(c.r, c.g, c.b);
    _paint();
    emit changed();
}

void ColorRow::_pick() {
    // Blocks in a modal colour dialog that opens on the current colour. Cancelling returns an
    // invalid QColor, which leaves the colour alone and emits nothing.
    const QColor c = QColorDialog::getColor(QColor(_color.r, _color.g, _color.b), this, QStringLiteral("색 선택"));
    if (c.isValid()) _set(raster::Color(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
}

void ColorRow::_paint() { _sw->setStyleSheet(swatch_style(_color)); }

// ---- text tool ----

TextToolDialog::TextToolDialog(QWidget* parent, const std::vector<toolkit::imaging::FontChoice>& fonts) : QDialog(parent) {
    placement_window(this, QStringLiteral("텍스트 넣기"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 14);
    v->setSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("문구 (여러 줄 가능) · 이미지 위에서 드래그해 위치를 옮기세요")));
    _text = new QPlainTextEdit;
    _text->setFixedHeight(58);
    _text->setPlaceholderText(QStringLiteral("예) 이 제품 진짜 대박… 후기 공개!"));
    // Set before textChanged is connected, and not empty, so params() has a caption to offer from
    // the start.
    _text->setPlainText(QStringLiteral("텍스트"));
    v->addWidget(_text);

    auto* r = new QHBoxLayout;
    r->setSpacing(8);
    r->addWidget(new QLabel(QStringLiteral("폰트")));
    _font = new QComboBox;
    // The label is what the user sees; the path travels as item data, which is what params()
    // reads. The same split is used for the alignments below.
    for (const toolkit::imaging::FontChoice& f : fonts)
        _font->addItem(QString::fromStdString(f.label), QString::fromStdString(f.path));
    r->addWidget(_font, 1);
    r->addWidget(new QLabel(QStringLiteral("정렬")));
    _align = new QComboBox;
    _align->setObjectName(QStringLiteral("align"));
    // The first item added to an empty combo box becomes current, so the order of kAligns also
    // makes "center" the default.
    for (const auto& [id, label] : kAligns) _align->addItem(QString::fromUtf8(label), QString::fromLatin1(id));
    r->addWidget(_align);
    v->addLayout(r);

    // Each call also fills the slider member passed by reference. The numbers are minimum, maximum
    // and start value; params() divides size and opacity by 100, so size runs from 0.02 to 0.30
    // and starts at 0.09.
    v->addWidget(_slider_row(QStringLiteral("크기"), _s_size, 2, 30, 9));
    v->addWidget(_slider_row(QStringLiteral("투명도"), _s_opacity, 20, 100, 100));
    v->addWidget(_slider_row(QStringLiteral("회전"), _s_angle, -180, 180, 0));
    v->addWidget(_slider_row(QStringLiteral("외곽선 두께"), _s_ow, 0, 14, 3));
    v->addWidget(_slider_row(QStringLiteral("곡선(휘어짐)"), _s_curve, -100, 100, 0));

    v->addWidget(new QLabel(QStringLiteral("글자 색")));
    _color = new ColorRow(raster::Color(255, 255, 255));
    v->addWidget(_color);
    v->addWidget(new QLabel(QStringLiteral("외곽선 색")));
    _ocolor = new ColorRow(raster::Color(17, 17, 17));
    v->addWidget(_ocolor);

    auto* r2 = new QHBoxLayout;
    r2->setSpacing(10);
    _shadow = new QCheckBox(QStringLiteral("그림자"));
    _shadow->setObjectName(QStringLiteral("shadow"));
    _shadow->setChecked(true);
    _italic = new QCheckBox(QStringLiteral("기울임"));
    r2->addWidget(_shadow);
    r2->addWidget(_italic);
    r2->addWidget(new QLabel(QStringLiteral("자간")));
    // Built by hand instead of with _slider_row, so it has no number beside it and needs its own
    // changed connection below.
    _ls = new QSlider(Qt::Horizontal);
    _ls->setRange(0, 40);
    _ls->setValue(0);
    _ls->setFixedWidth(110);
    r2->addWidget(_ls);
    r2->addStretch(1);
    v->addLayout(r2);

    auto* r3 = new QHBoxLayout;
    r3->setSpacing(8);
    _bg = new QCheckBox(QStringLiteral("배경 박스"));
    // The colour can be changed while the box is unticked; params() ignores it until the box is
    // ticked.
    _bgcolor = new ColorRow(raster::Color(232, 53, 53));
    r3->addWidget(_bg);
    r3->addWidget(_bgcolor);
    v->addLayout(r3);

    QPushButton* more = role_button(QStringLiteral("＋ 텍스트 추가"), "Secondary");
    more->setToolTip(QStringLiteral("지금 텍스트를 확정하고, 새 텍스트를 이어서 추가합니다 (여러 개 배치)"));
    // The button only relays the click. Nothing here fixes the text in place, closes the window or
    // resets the controls; that is left to whoever listens to add_more.
    connect(more, &QPushButton::clicked, this, &TextToolDialog::add_more);
    v->addLayout(button_row(this, QStringLiteral("넣기"), more));

    // Connected once every member is set. Adding the first combo item already moves the index from
    // -1 to 0, and a changed at that moment could lead a listener into params() while later
    // pointers are still null.
    connect(_text, &QPlainTextEdit::textChanged, this, &TextToolDialog::changed);
    connect(_font, &QComboBox::currentIndexChanged, this, &TextToolDialog::changed);
    connect(_align, &QComboBox::currentIndexChanged, this, &TextToolDialog::changed);
    connect(_ls, &QSlider::valueChanged, this, &TextToolDialog::changed);
    // The array copies the pointers, so it has to come after the _slider_row calls that fill them.
    const std::pair<QSlider*, const char*> named[] = {
        {_s_size, "size"}, {_s_opacity, "opacity"}, {_s_angle, "angle"}, {_s_ow, "outline"}, {_s_curve, "curve"}};
    for (const auto& [slider, name] : named) slider->setObjectName(QString::fromLatin1(name));
    for (QCheckBox* c : {_shadow, _italic, _bg}) connect(c, &QCheckBox::stateChanged, this, &TextToolDialog::changed);
    for (ColorRow* c : {_color, _ocolor, _bgcolor}) connect(c, &ColorRow::changed, this, &TextToolDialog::changed);
}

// Returns a parentless row for the caller's layout to adopt and stores the slider in `slot`. The
// start value is set before either connection, so building a row emits nothing, and the number
// label gets the same value by hand.
QWidget* TextToolDialog::_slider_row(const QString& label, QSlider*& slot, int lo, int hi, int def) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* name = new QLabel(label);
    name->setFixedWidth(72);
    h->addWidget(name);
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(lo, hi);
    s->setValue(def);
    h->addWidget(s, 1);
    auto* value = new QLabel(QString::number(def));
    value->setFixedWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(value);
    // Connected before changed, so the number is already up to date when listeners run. Using the
    // label as context ends the connection with it.
    connect(s, &QSlider::valueChanged, value, [value](int x) { value->setText(QString::number(x)); });
    connect(s, &QSlider::valueChanged, this, &TextToolDialog::changed);
    slot = s;
    return w;
}

// Takes a fresh snapshot of the widgets on each call and caches nothing, so it can be called as
// often as changed fires.
TextParams TextToolDialog::params() const {
    TextParams p;
    p.text = _text->toPlainText().toStdString();
    // With no fonts in the list there is no current item, and this becomes an empty string.
    p.font = _font->currentData().toString().toStdString();
    p.rel = _s_size->value() / 100.0;
    p.opacity = _s_opacity->value() / 100.0;
    // Angle and outline, like letter spacing and curve below, go out as the slider's own integers,
    // not as fractions.
    p.angle = _s_angle->value();
    p.outline_w = _s_ow->value();
    p.color = _color->color();
    p.outline_color = _ocolor->color();
    p.shadow = _shadow->isChecked();
    p.align = _align->currentData().toString().toStdString();
    // Unticked, bg_color stays as TextParams initialises it. Ticked, the row's colour is copied
    // and given a fixed alpha, since the row itself tracks none.
    if (_bg->isChecked()) {
        raster::Color c = _bgcolor->color();
        c.a = 235;
        p.bg_color = c;
    }
    p.italic = _italic->isChecked();
    p.letter_spacing = _ls->value();
    p.curve = _s_curve->value();
    return p;
}

// ---- sticker tool ----

StickerDialog::StickerDialog(QWidget* parent, const std::vector<toolkit::imaging::Sticker>& stickers) : QDialog(parent) {
    placement_window(this, QStringLiteral("스티커 넣기"));
    // Preselects the first sticker so params() names one before any click. An empty list leaves
    // the path unset.
    if (!stickers.empty()) _path = stickers.front().path;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 12);
    v->setSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("스티커를 고르고, 이미지 위에서 드래그해 위치를 옮기세요")));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(190);
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setSpacing(4);
    for (size_t i = 0; i < stickers.size(); ++i) {
        const toolkit::imaging::Sticker& st = stickers[i];
        auto* b = new QPushButton;
        b->setFixedSize(46, 46);
        b->setToolTip(QString::fromStdString(st.name));
        b->setIcon(QIcon(QString::fromStdString(st.path)));
        b->setIconSize(QSize(38, 38));
        // Copied for the lambda to own: `stickers` is the caller's vector and may be gone when the
        // button is clicked.
        const std::string path = st.path;
        connect(b, &QPushButton::clicked, this, [this, path] { _pick(path); });
        // Fills six columns row by row: sticker 7 lands in row 1, column 1, counting from 0.
        grid->addWidget(b, int(i / 6), int(i % 6));
    }
    scroll->setWidget(holder);
    v->addWidget(scroll);

    auto* r = new QHBoxLayout;
    r->addWidget(new QLabel(QStringLiteral("크기")));
    _size = new QSlider(Qt::Horizontal);
    _size->setObjectName(QStringLiteral("size"));
    _size->setRange(5, 45);
    _size->setValue(18);
    r->addWidget(_size, 1);
    v->addLayout(r);
    connect(_size, &QSlider::valueChanged, this, &StickerDialog::changed);

    QPushButton* more = role_button(QStringLiteral("＋ 스티커 추가"), "Secondary");
    connect(more, &QPushButton::clicked, this, &StickerDialog::add_more);
    v->addLayout(button_row(this, QStringLiteral("넣기"), more));
}

// Stores the path before emitting, so a listener that calls params() sees the new sticker.
void StickerDialog::_pick(const std::string& path) {
    _path = path;
    emit changed();
}

// The size becomes a fraction, 18 giving 0.18. An unset path comes out as an empty string, which
// callers have to expect when there were no stickers.
StickerParams StickerDialog::params() const { return {_path.value_or(std::string()), _size->value() / 100.0}; }

}  // namespace features::editor
