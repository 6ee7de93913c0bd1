/*
 * Lets the user tune an image's colours on a small proxy and computes the full-size outcome on
 * request. A changed control restarts a short timer; when it fires, _render gathers the controls
 * into Adjustments, runs the chain on the proxy and hands the picture to the opener's callback.
 * result runs the same chain on _base, the full-size working image. The one-click tools go another
 * way: _bake makes their output the new _base and _proxy, then sets the adjustment controls back
 * to neutral.
 */
#include "dialogs/color/ui/color_tools_dialog.h"

#include "core/errors.h"
#include "core/jobs.h"

#include "dialogs/color/ui/curve_widget.h"
#include "dialogs/color/ui/histogram_widget.h"
#include "raster/convert.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace dialogs::color {

namespace {

// The button colour of each band, in band-table order.
constexpr std::array<const char*, 8> BAND_COLORS = {"#E23B3B", "#E8802B", "#E8D22B", "#3BC24B",
                                                    "#2BC7C7", "#2B6BE8", "#8B4BE8", "#E24BC7"};

// Turns the last letter of an HSL slider key into the index in a band's values: "hsl_s" ends in s
// and gives 1. Any letter other than h and s gives 2.
int letter_index(char key) { return key == 'h' ? 0 : key == 's' ? 1 : 2; }

using widgets::qt_helpers::qs;

}  // namespace

ColorToolsDialog::ColorToolsDialog(const Image& base, PreviewFn on_preview, QWidget* parent, Engine engine)
    : QDialog(parent), _on_preview(std::move(on_preview)), _engine(std::move(engine)) {
    setWindowTitle(QStringLiteral("정밀 색보정"));
    setModal(true);

    // The proxy must be ready before the tabs are built, because the curve tab hands it to the
    // histogram.
    _base = raster::convert(base, raster::Mode::RGBA);
    _proxy = make_proxy(_base);
    _hsl = fresh_hsl_store();
    // The denoiser's tables are built off the GUI thread (once a process; a
    // later dialog's warm-up ends at once). A noise-reduction preview waits
    // for them rather than stall the window while its bands build them.
    core::jobs::run(
        this, [](const core::jobs::StopToken&) { engines::color::prepare_noise_reduction(); },
        [this](std::exception_ptr) { _tables_ready = true; });

    // Each change restarts the interval, so the preview waits for a pause of 60 ms: changes at 0,
    // 20 and 40 ms lead to one render at about 100 ms.
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setInterval(60);
    connect(_timer, &QTimer::timeout, this, &ColorToolsDialog::_render);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 14, 16, 14);
    lay->setSpacing(10);

    // Building the tabs sets _curve and fills _sliders and _band_btns, which adjustments and the
    // reset use without a check, so no render may run before this point.
    auto* tabs = new QTabWidget;
    tabs->addTab(_tab_tone(), QStringLiteral("톤 · 자동"));
    tabs->addTab(_tab_curve(), QStringLiteral("커브"));
    tabs->addTab(_tab_hsl(), QStringLiteral("HSL 색상별"));
    tabs->addTab(_tab_levels(), QStringLiteral("레벨"));
    tabs->addTab(_tab_special(), QStringLiteral("컬러밸런스 · 특수"));
    lay->addWidget(tabs);

    _status = new QLabel;
    _status->setWordWrap(true);
    _status->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(widgets::theme::DANGER));
    _status->hide();
    lay->addWidget(_status);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* reset = widgets::qt_helpers::role_button(QStringLiteral("전체 초기화"), "Secondary");
    auto* cancel = widgets::qt_helpers::role_button(QStringLiteral("취소"), "Secondary");
    auto* apply = widgets::qt_helpers::role_button(QStringLiteral("적용"), "Primary");
    connect(reset, &QPushButton::clicked, this, &ColorToolsDialog::_reset_all);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    // Buttons in a QDialog are auto-default, so Enter could press one of them; switching that off
    // keeps a stray Enter from applying or dropping the work.
    for (QPushButton* b : {reset, cancel, apply}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    lay->addLayout(row);
}

// accept and reject both end here, so this one override covers every button that closes the
// dialog.
void ColorToolsDialog::done(int r) {
    // A change made just before closing must not reach the opener's canvas
    // after it has already cleared or replaced its preview.
    _timer->stop();
    QDialog::done(r);
}

// ---- Registry, pipeline, render ------------------------------------------------------------

void ColorToolsDialog::_slider(const QString& label, const std::string& key, int lo, int hi, int def, QGridLayout* grid,
                               int row) {
    grid->addWidget(new QLabel(label), row, 0);
    auto* s = new QSlider(Qt::Horizontal);
    // The range comes first: a new QSlider spans 0..99 and would cut a start value of 255 down to
    // 99. Both are set before valueChanged is connected, so building the dialog schedules no
    // render.
    s->setRange(lo, hi);
    s->setValue(def);
    s->setMinimumWidth(190);
    auto* value = new QLabel(QString::number(def));
    value->setFixedWidth(34);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(s, &QSlider::valueChanged, this, [this, value](int x) {
        value->setText(QString::number(x));
        _schedule();
    });
    // Let go, the preview made while it was held gives way to the full filter's.
    connect(s, &QSlider::sliderReleased, this, [this]() {
        // If the last preview was not a rough one, nothing is needed: a render still pending will
        // find the slider released and use the full filter by itself.
        if (_rough_preview) _schedule();
    });
    // The maps only borrow these pointers; the widgets belong to the page whose layout holds them.
    _sliders[key] = s;
    _value_labels[key] = value;
    grid->addWidget(s, row, 1);
    grid->addWidget(value, row, 2);
}

void ColorToolsDialog::_schedule() { _timer->start(); }

int ColorToolsDialog::_val(std::string_view key) const {
    const auto it = _sliders.find(key);
    return it == _sliders.end() ? neutral_value(key) : it->second->value();
}

Adjustments ColorToolsDialog::adjustments() const {
    Adjustments adj;
    // The HSL sliders are copied along, but the chain takes its bands from _hsl, because those
    // sliders show the picked band alone.
    for (const auto& [key, slider] : _sliders) adj.sliders[key] = slider->value();
    adj.hsl = _hsl;
    adj.curves = _curve->curve_args();
    return adj;
}

// `dragging` stays at its default of false, so final and baked images get the full noise reduction
// even when the preview on show was rough.
Image ColorToolsDialog::_pipeline(const Image& im) const { return pipeline(im, adjustments(), _engine); }

// Recomputes from the full-size image on every call. Unlike _render, it lets an exception from the
// engine reach the caller.
Image ColorToolsDialog::result() const { return _pipeline(_base); }

void ColorToolsDialog::_fail(const QString& lead, const QString& why) {
    _status->setText(lead + why);
    _status->show();
}

void ColorToolsDialog::_render() {
    // A failing engine call keeps the last good preview on the canvas.
    try {
        const Adjustments adj = adjustments();
        if (adj.val("nr") && !_tables_ready) {
            // The preview stays pending until the warm-up has ended, tried
            // again each tick; closing the dialog drops it as any other.
            _timer->start();
            return;
        }
        // Any held slider counts, not just the noise one, since the noise step runs again for each
        // change once it is switched on.
        const bool held = std::any_of(_sliders.begin(), _sliders.end(), [](const auto& s) { return s.second->isSliderDown(); });
        const Image out = pipeline(_proxy, adj, _engine, held);
        // Set only after the chain has succeeded, so it describes the last picture computed. It is
        // set even with noise reduction at 0; the release then costs one more render.
        _rough_preview = held;
        _on_preview(out);
        // A good preview also clears the message of an earlier failure.
        _status->hide();
    } catch (const std::exception& e) {
        _fail(QStringLiteral("미리보기를 만들지 못했습니다: "), core::errors::user_text(e));
    } catch (...) {
        _fail(QStringLiteral("미리보기를 만들지 못했습니다: "),
              core::errors::user_text(core::errors::Kind::Internal));
    }
}

void ColorToolsDialog::_bake(const BakeFn& fn) {
    // The working image, the proxy and the controls change only once `fn` has returned.
    try {
        // The current settings are applied first and `fn` works on their result. With saturation
        // at 30, an automatic tool leaves both effects in the new working image, so the slider
        // must return to 0 or the 30 would be applied twice.
        Image baked = fn(_pipeline(_base));
        Image proxy = make_proxy(baked);
        // make_proxy can throw as well, so both images are finished before either member is
        // replaced; the proxy thus keeps matching the working image.
        _base = std::move(baked);
        _proxy = std::move(proxy);
    } catch (const std::exception& e) {
        _fail(QStringLiteral("적용하지 못했습니다: "), core::errors::user_text(e));
        // Leaving here keeps the user's settings, so the controls still describe the preview.
        return;
    } catch (...) {
        _fail(QStringLiteral("적용하지 못했습니다: "), core::errors::user_text(core::errors::Kind::Internal));
        return;
    }
    _reset_controls();
    // The sliders were reset silently, so the new preview is made here, without waiting for the
    // timer.
    _render();
}

void ColorToolsDialog::_reset_controls() {
    for (const auto& [key, slider] : _sliders) {
        const int v = neutral_value(key);
        // Blocked signals keep the reset from scheduling renders, but they also silence the
        // label's update, hence the setText below. The previous blocking state is restored rather
        // than switched off, in case a caller had blocked the slider already.
        const bool was = slider->blockSignals(true);
        slider->setValue(v);
        slider->blockSignals(was);
        _value_labels[key]->setText(QString::number(v));
    }
    _curve->reset();
    // Clears every band, not just the picked one. The picked band stays selected, and its sliders,
    // now at 0, agree with the new store.
    _hsl = fresh_hsl_store();
}

// Resets the adjustment controls only: what a one-click tool has already baked into _base stays.
void ColorToolsDialog::_reset_all() {
    _reset_controls();
    _render();
}

QPushButton* ColorToolsDialog::_bake_button(const QString& text, BakeFn fn) {
    auto* b = widgets::qt_helpers::role_button(text, "Secondary");
    b->setAutoDefault(false);
    // The connection keeps its own copy of the tool and runs it at the click, so a tool that reads
    // a slider sees the value of that moment.
    connect(b, &QPushButton::clicked, this, [this, fn = std::move(fn)] { _bake(fn); });
    return b;
}

// ---- Tabs ----------------------------------------------------------------------------------

QWidget* ColorToolsDialog::_tab_tone() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setSpacing(8);
    auto* autos = new QHBoxLayout;
    autos->setSpacing(6);
    autos->addWidget(new QLabel(QStringLiteral("자동:")));
    autos->addWidget(_bake_button(QStringLiteral("자동 색보정"), [](const Image& i) { return ce::auto_color(i); }));
    autos->addWidget(_bake_button(QStringLiteral("자동 레벨"), [](const Image& i) { return ce::auto_levels(i); }));
    autos->addWidget(_bake_button(QStringLiteral("자동 대비"), [](const Image& i) { return ce::auto_contrast(i); }));
    autos->addWidget(
        _bake_button(QStringLiteral("화이트밸런스"), [](const Image& i) { return ce::auto_white_balance(i); }));
    autos->addStretch(1);
    v->addLayout(autos);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    int row = 0;
    for (const SliderSpec& s : TONE_SLIDERS)
        _slider(qs(s.label), std::string(s.key), s.lo, s.hi, s.neutral, grid, row++);
    v->addLayout(grid);
    return page;
}

QWidget* ColorToolsDialog::_tab_levels() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const SliderSpec& s : LEVEL_SLIDERS)
        _slider(qs(s.label), std::string(s.key), s.lo, s.hi, s.neutral, grid, row++);
    return page;
}

QWidget* ColorToolsDialog::_tab_special() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setSpacing(6);
    v->addWidget(new QLabel(QStringLiteral("컬러 밸런스 (톤 영역별 색 이동)")));
    auto* grid = new QGridLayout;
    int row = 0;
    for (const SliderSpec& s : BALANCE_SLIDERS)
        _slider(qs(s.label), std::string(s.key), s.lo, s.hi, s.neutral, grid, row++);
    v->addLayout(grid);

    // These hue sliders are left out of _sliders because they are inputs to the buttons beside
    // them: moving one schedules no preview, and a full reset does not touch them.
    auto hue_slider = [](int value) {
        auto* s = new QSlider(Qt::Horizontal);
        s->setRange(0, 360);
        s->setValue(value);
        return s;
    };
    _pc_hue = hue_slider(0);
    _pc_hue->setObjectName(QStringLiteral("preserve_hue"));
    _rc_src = hue_slider(0);
    _rc_src->setObjectName(QStringLiteral("replace_from"));
    _rc_dst = hue_slider(210);
    _rc_dst->setObjectName(QStringLiteral("replace_to"));

    auto* pc = new QHBoxLayout;
    pc->addWidget(new QLabel(QStringLiteral("포인트컬러 색상")));
    pc->addWidget(_pc_hue);
    auto* pc_apply = _bake_button(QStringLiteral("적용"),
                                  [this](const Image& i) { return ce::point_color(i, _pc_hue->value(), 45); });
    pc_apply->setToolTip(QStringLiteral("이 색만 남기고 나머지는 흑백으로"));
    pc->addWidget(pc_apply);
    v->addLayout(pc);

    auto* rc = new QHBoxLayout;
    rc->addWidget(new QLabel(QStringLiteral("색상교체")));
    rc->addWidget(new QLabel(QStringLiteral("→")));
    rc->addWidget(_rc_src);
    rc->addWidget(_rc_dst);
    rc->addWidget(_bake_button(QStringLiteral("적용"), [this](const Image& i) {
        return ce::replace_color(i, _rc_src->value(), _rc_dst->value(), 35);
    }));
    v->addLayout(rc);

    v->addWidget(_bake_button(QStringLiteral("그라데이션 맵 적용 (감성 톤)"),
                              [](const Image& i) { return ce::gradient_map(i); }));
    v->addStretch(1);
    return page;
}

QWidget* ColorToolsDialog::_tab_curve() {
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    h->setSpacing(14);
    _curve = new CurveWidget;
    _curve->setObjectName(QStringLiteral("curve"));
    // Curve edits take the same delayed path as slider changes, so a drag does not render at each
    // mouse move.
    connect(_curve, &CurveWidget::changed, this, &ColorToolsDialog::_schedule);
    h->addWidget(_curve);

    auto* col = new QVBoxLayout;
    col->setSpacing(8);
    col->addWidget(new QLabel(QStringLiteral("히스토그램")));
    col->addWidget(new HistogramWidget(_proxy));
    col->addWidget(new QLabel(QStringLiteral("채널")));
    auto* combo = new QComboBox;
    // The items must follow the order of CURVE_CHANNELS, as the item's index is passed on as the
    // channel number: green is item 2 and channel 2.
    combo->addItems(
        {QStringLiteral("마스터(RGB)"), QStringLiteral("빨강 R"), QStringLiteral("초록 G"), QStringLiteral("파랑 B")});
    // Connected after the items are added, because filling an empty combo box moves its index from
    // -1 to 0 and would already call the slot.
    connect(combo, &QComboBox::currentIndexChanged, this, &ColorToolsDialog::_set_channel);
    col->addWidget(combo);
    col->addWidget(new QLabel(
        QStringLiteral("· 곡선을 드래그해 밝기/대비를\n  세밀하게 조절합니다.\n· 빈 곳을 누르면 점이 추가돼요.")));
    auto* reset = widgets::qt_helpers::role_button(QStringLiteral("커브 초기화"), "Secondary");
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, _curve, &CurveWidget::reset);
    col->addWidget(reset);
    col->addStretch(1);
    h->addLayout(col);
    return page;
}

void ColorToolsDialog::_set_channel(int i) { _curve->set_channel(i); }

QWidget* ColorToolsDialog::_tab_hsl() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("색상 밴드를 고르고 색조·채도·밝기를 조절하세요 (색상별 보정)")));
    auto* bands = new QHBoxLayout;
    bands->setSpacing(4);
    // BAND_COLORS is read with the same index, so both tables must keep one order and ce::BANDS
    // may not outgrow the 8 colours.
    for (size_t i = 0; i < ce::BANDS.size(); ++i) {
        const ce::BandId id = ce::BANDS[i].id;
        auto* b = new QPushButton(qs(ce::BANDS[i].label));
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setFixedWidth(52);
        b->setStyleSheet(QStringLiteral("QPushButton{background:") + BAND_COLORS[i] +
                         QStringLiteral(";color:#fff;border-radius:6px;padding:5px 2px;font-weight:700;}"
                                        "QPushButton:checked{border:3px solid ") +
                         widgets::theme::TEXT + QStringLiteral(";}"));
        // Qt toggles a checkable button by itself, so clicking the picked band would uncheck it;
        // _pick_band sets every button's state again and leaves one checked.
        connect(b, &QPushButton::clicked, this, [this, id] { _pick_band(id); });
        bands->addWidget(b);
        _band_btns.emplace_back(id, b);
    }
    bands->addStretch(1);
    v->addLayout(bands);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Built here rather than with _slider because a change must first be stored in the picked
    // band; _hsl_set does that and then schedules the render.
    for (const SliderSpec& spec : HSL_SLIDERS) {
        const std::string key(spec.key);
        const char letter = key.back();
        grid->addWidget(new QLabel(qs(spec.label)), row, 0);
        auto* s = new QSlider(Qt::Horizontal);
        s->setRange(spec.lo, spec.hi);
        s->setValue(spec.neutral);
        s->setMinimumWidth(200);
        auto* value = new QLabel(QString::number(spec.neutral));
        value->setFixedWidth(34);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connect(s, &QSlider::valueChanged, this, [this, value, letter](int x) {
            value->setText(QString::number(x));
            _hsl_set(letter, x);
        });
        _sliders[key] = s;
        _value_labels[key] = value;
        grid->addWidget(s, row, 1);
        grid->addWidget(value, row, 2);
        ++row;
    }
    v->addLayout(grid);

    // The sliders start at neutral and so does the store, so the first band can be selected
    // without loading its values.
    _hsl_band = ce::BANDS[0].id;
    _band_btns.front().second->setChecked(true);
    return page;
}

void ColorToolsDialog::_hsl_set(char key, int x) {
    // Only the picked band changes. _hsl_band must name a band of the store, or band_values
    // throws.
    band_values(_hsl, _hsl_band)[size_t(letter_index(key))] = x;
    _schedule();
}

void ColorToolsDialog::_pick_band(ce::BandId band) {
    // The band is switched before its values are announced, so that they are written back to the
    // new band and not over the old one.
    _hsl_band = band;
    for (auto& [id, button] : _band_btns) button->setChecked(id == band);
    const std::array<int, 3> vals = band_values(_hsl, band);
    for (const SliderSpec& spec : HSL_SLIDERS) {
        QSlider* s = _sliders.at(std::string(spec.key));
        const bool was = s->blockSignals(true);
        s->setValue(vals[size_t(letter_index(spec.key.back()))]);
        s->blockSignals(was);
    }
    // Announce the loaded values: the value labels follow, and the store gets the same values back.
    for (const SliderSpec& spec : HSL_SLIDERS) {
        QSlider* s = _sliders.at(std::string(spec.key));
        // setValue emits nothing for an unchanged value; emitting by hand treats all three sliders
        // alike. The three signals restart one timer and so end in a single render.
        emit s->valueChanged(s->value());
    }
}

}  // namespace dialogs::color
