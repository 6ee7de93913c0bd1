/*
 * Lets the user pick one effect, frame or lookup table, previews it on a reduced copy and computes
 * it again at full size in result(). Picks and loaded tables go straight to _gate; slider and
 * colour changes first wait for _timer, which then passes its render to the same gate. _params
 * holds the pick, the table and the frame colour, while strength and width are read from the
 * sliders at each render. A pick whose render fails is rolled back.
 */
#include "dialogs/fx/ui/fx_dialog.h"
#include "core/image_kinds.h"
#include "core/paths.h"

#include "engines/frames/frames.h"
#include "engines/fx/fx.h"
#include "raster/convert.h"
#include "toolkit/imaging_qt.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace dialogs::fx {

namespace {

const QString kTitle = QStringLiteral("필터 · 프레임");
const QString kPreviewFailed = QStringLiteral("미리보기를 만들 수 없습니다.");
const QString kLutTitle = QStringLiteral("LUT");
const QString kLutFailed = QStringLiteral("LUT를 불러올 수 없습니다.");

QSlider* slider(int lo, int hi, int value) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

}  // namespace

FxDialog::FxDialog(const raster::Image& base, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    setModal(true);
    _base = raster::convert(base, raster::Mode::RGBA);
    // The proxy is made from the RGBA copy, not from the argument, so preview and result start
    // from the same pixels.
    _proxy = make_proxy(_base, PROXY);
    _shown = _proxy;

    // A child of the dialog, so that what is scheduled can be seen from outside.
    _timer.setParent(this);
    // As a member, the timer is destroyed before the QDialog base and leaves the child list then,
    // so the parent does not delete it a second time.
    _timer.setObjectName(QStringLiteral("preview_timer"));
    // Each start() begins the 50 ms wait again, so a slider in motion triggers a render only once
    // it has paused that long.
    _timer.setSingleShot(true);
    _timer.setInterval(50);
    connect(&_timer, &QTimer::timeout, this, [this] { _gate.request([this] { _render(); }); });

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(12);

    _preview = new QLabel(QStringLiteral("미리보기"));
    _preview->setObjectName(QStringLiteral("preview"));
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setMinimumSize(460, 400);
    _preview->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                               .arg(widgets::theme::SURFACE_ALT, widgets::theme::BORDER));
    root->addWidget(_preview, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    auto* tabs = new QTabWidget;
    tabs->addTab(_fx_tab(), QStringLiteral("필터"));
    tabs->addTab(_frame_tab(), QStringLiteral("프레임"));
    side->addWidget(tabs);

    auto* srow = new QHBoxLayout;
    srow->addWidget(new QLabel(QStringLiteral("강도")));
    _strength = slider(STRENGTH_MIN, STRENGTH_MAX, STRENGTH_START);
    _strength->setObjectName(QStringLiteral("strength"));
    // Connected after slider() has set the start value, so building the dialog schedules nothing.
    connect(_strength, &QSlider::valueChanged, this, [this] { _schedule(); });
    srow->addWidget(_strength);
    side->addLayout(srow);

    auto* wrow = new QHBoxLayout;
    wrow->addWidget(new QLabel(QStringLiteral("테두리 두께")));
    _frame_width = slider(WIDTH_MIN, WIDTH_MAX, WIDTH_START);
    _frame_width->setObjectName(QStringLiteral("frame_width"));
    connect(_frame_width, &QSlider::valueChanged, this, [this] { _schedule(); });
    wrow->addWidget(_frame_width);
    _bcol = new QPushButton(QStringLiteral("색"));
    _bcol->setObjectName(QStringLiteral("frame_color"));
    _bcol->setFixedWidth(46);
    connect(_bcol, &QPushButton::clicked, this, [this] { _pick_color(); });
    wrow->addWidget(_bcol);
    side->addLayout(wrow);
    // Must come after _bcol is created, since it styles that button.
    _paint_swatch();

    side->addStretch(1);
    auto* brow = new QHBoxLayout;
    brow->addStretch(1);
    auto* cancel = widgets::qt_helpers::role_button(QStringLiteral("취소"), "Secondary");
    auto* ok = widgets::qt_helpers::role_button(QStringLiteral("적용"), "Primary");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    brow->addWidget(cancel);
    brow->addWidget(ok);
    side->addLayout(brow);

    auto* panel = new QWidget;
    panel->setLayout(side);
    panel->setFixedWidth(320);
    root->addWidget(panel);

    // Shows the plain proxy directly, as there is no pick to compute yet.
    _show(_proxy);
}

// One plain button per catalogue row, in list order, `columns` to a grid row;
// a click picks the row's id.
template <class Rows>
QGridLayout* FxDialog::_catalogue(const Rows& rows, int columns) {
    auto* grid = new QGridLayout;
    grid->setSpacing(5);
    int i = 0;
    for (const auto& row : rows) {
        const QString label = widgets::qt_helpers::qs(row.label);
        auto* b = widgets::qt_helpers::role_button(label, "Secondary");
        // The id is captured by value because `row` is gone when the click arrives. Its type
        // decides which alternative the Pick holds, and so which engine compute() calls.
        connect(b, &QPushButton::clicked, this, [this, id = row.id] { _pick(id); });
        // Fills row by row: with 3 columns, entry 7 goes to row 2, column 1, all counted from 0.
        grid->addWidget(b, i / columns, i % columns);
        ++i;
    }
    return grid;
}

QWidget* FxDialog::_fx_tab() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addLayout(_catalogue(engines::fx::FX, 3));
    auto* lut = widgets::qt_helpers::role_button(QStringLiteral("📁 LUT(.cube) 불러오기"), "Primary");
    lut->setToolTip(QStringLiteral("전문가용 .cube 컬러 LUT 파일을 적용"));
    connect(lut, &QPushButton::clicked, this, [this] { _load_lut(); });
    v->addWidget(lut);
    return w;
}

QWidget* FxDialog::_frame_tab() {
    auto* w = new QWidget;
    w->setLayout(_catalogue(engines::frames::FRAMES, 2));
    return w;
}

// Overwrites strength and width in a copy, so those two fields of _params keep their start values;
// read them through this method instead.
FxParams FxDialog::_current() const {
    FxParams p = _params;
    p.strength = _strength->value();
    p.width = _frame_width->value();
    return p;
}

void FxDialog::_pick(const Pick& pick) {
    // The new pick has to be in _params before the render, which reads it through _current(), so
    // the old one is kept here for the rollback.
    const std::optional<Pick> previous = _params.pick;
    _params.pick = pick;
    _gate.request([this, previous] {
        if (!_render()) _params.pick = previous;
    });
}

void FxDialog::_load_lut() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("LUT 파일 선택"), QString(),
                                     core::image_kinds::dialog_filter(core::image_kinds::Kind::CubeLut));
    if (path.isEmpty()) return;
    // Loading into a local first means that an unreadable file leaves the current pick and table
    // as they were.
    std::shared_ptr<const toolkit::imaging::Lut3D> table;
    try {
        table = std::make_shared<const toolkit::imaging::Lut3D>(
            toolkit::imaging::load_cube_lut(core::paths::to_path(path)));
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, kLutTitle, kLutFailed, e);
        return;
    }
    // Pick and table are restored together: if the earlier pick was itself a loaded table, it
    // needs that table back and not the new one. The frame colour is left out of the rollback.
    const FxParams previous = _params;
    _params.lut = std::move(table);
    _params.pick = LoadedLut{};
    _gate.request([this, previous] {
        if (!_render(kLutTitle)) {
            _params.pick = previous.pick;
            _params.lut = previous.lut;
        }
    });
}

void FxDialog::_pick_color() {
    const raster::Color c = _params.frame_color;
    const QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this, QStringLiteral("테두리 색"));
    // An invalid colour means that the colour dialog was cancelled.
    if (!chosen.isValid()) return;
    _params.frame_color = opaque(chosen.red(), chosen.green(), chosen.blue());
    // The swatch changes at once, even with no pick, when _schedule() does nothing.
    _paint_swatch();
    _schedule();
}

void FxDialog::_paint_swatch() {
    const raster::Color c = _params.frame_color;
    _bcol->setStyleSheet(QStringLiteral("background:rgb(%1,%2,%3);border:1px solid %4;border-radius:6px;")
                            .arg(c.r)
                            .arg(c.g)
                            .arg(c.b)
                            .arg(widgets::theme::BORDER_STRONG));
}

void FxDialog::_schedule() {
    // Without a pick compute() would return the proxy unchanged, so there is nothing new to
    // render.
    if (_params.pick) _timer.start();
}

bool FxDialog::_render(const QString& title) {
    try {
        // _show() is reached only when compute() has returned, so a failed computation leaves the
        // old pixmap and _shown in place.
        _show(compute(_proxy, _current()));
        return true;
    } catch (const std::exception& e) {
        // The title also selects the message: a caller that passes kLutTitle gets the LUT text.
        widgets::qt_helpers::report_failure(this, title, title == kLutTitle ? kLutFailed : kPreviewFailed, e);
        return false;
    }
}

void FxDialog::_show(const raster::Image& img) {
    const QPixmap pix = toolkit::imaging::pil_to_qpixmap(img);
    const ProxySize box = preview_box(_preview->width(), _preview->height());
    _preview->setPixmap(pix.scaled(box.width, box.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Keeps the image at its own size, not the pixmap scaled to the label.
    _shown = img;
}

void FxDialog::resizeEvent(QResizeEvent*) {
    // The pixmap is scaled for one label size, so a resize renders the pick again, without the
    // timer's delay.
    if (_params.pick) _gate.request([this] { _render(); });
}

std::optional<raster::Image> FxDialog::result() {
    try {
        // Nothing is cached: each call repeats the full-size work with the current slider values.
        return compute(_base, _current());
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, kTitle, QStringLiteral("적용할 수 없습니다."), e);
        return std::nullopt;
    }
}

}  // namespace dialogs::fx
