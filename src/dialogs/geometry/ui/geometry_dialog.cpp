/*
 * Builds the tabbed dialog, draws its two canvases and turns the control values into an image. The
 * constructor makes the RGBA base and its proxy first, since the tab builders read both. Control
 * changes on the first tab go through _render and the _gate to _render_now, which works on the
 * proxy; result() runs the same crop call, or one of the other two operations, on the full-size
 * base. Tab order is shared knowledge: index 0 is the crop, 1 the perspective and 2 the resize,
 * and both _render and result() depend on it.
 */
#include "dialogs/geometry/ui/geometry_dialog.h"

#include "raster/convert.h"
#include "toolkit/imaging_qt.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace dialogs::geometry {

namespace G = engines::geometry;

namespace {
const QString kTitle = QStringLiteral("변형 · 자르기 · 크기");
}

// ---- Preview ----------------------------------------------------------------------------

GridPreview::GridPreview() {
    // thirds_lines assumes a centred pixmap, so another alignment would shift the picture away
    // from its grid.
    setAlignment(Qt::AlignCenter);
    setMinimumSize(360, 300);
    setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                      .arg(widgets::theme::SURFACE_ALT, widgets::theme::BORDER));
}

void GridPreview::paintEvent(QPaintEvent* e) {
    // The base class paints the background and the pixmap first; drawn before it, the grid would
    // be covered.
    QLabel::paintEvent(e);
    const QPixmap pix = pixmap();
    if (pix.isNull()) return;
    QPainter p(this);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    for (const Line& l : thirds_lines(width(), height(), pix.width(), pix.height())) p.drawLine(l.x0, l.y0, l.x1, l.y1);
}

// ---- Corner canvas -------------------------------------------------------------------------

PerspCanvas::PerspCanvas(const raster::Image& proxy)
    : _pix(toolkit::imaging::pil_to_qpixmap(proxy)), _state(proxy.width(), proxy.height()) {
    // The corners are kept in proxy pixels, so resizing the widget does not disturb them. This
    // minimum leaves fit() at least 348 x 288 pixels after MARGIN.
    setMinimumSize(360, 300);
}

// Scales from proxy to full-size pixels: with a 720 px wide proxy of a 4000 px wide base, a corner
// at x = 72 comes out at x = 400.
G::Quad PerspCanvas::base_corners(const raster::Image& base) const {
    return _state.base_corners(base.width(), base.height());
}

void PerspCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    // The fit is worked out afresh from the current widget size here and in the mouse handlers, so
    // drawing and hit testing agree after a resize.
    const Fit f = _fit();
    p.drawPixmap(QRectF(f.ox, f.oy, _state.pw() * f.s, _state.ph() * f.s), _pix, QRectF(_pix.rect()));
    QPolygonF poly;
    for (const G::Pt& c : _state.corners) {
        const G::Pt w = _state.i2w(f, c.x, c.y);
        poly << QPointF(w.x, w.y);
    }
    const QColor primary(widgets::theme::PRIMARY);
    p.setPen(QPen(primary, 2));
    // The outline is drawn without a fill to keep the picture visible; the brush is set only
    // afterwards, for the handles.
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(poly);
    p.setBrush(primary);
    // The handles have a radius of 6, smaller than the CATCH distance of 14, so a press slightly
    // beside a dot still grabs it.
    for (const QPointF& w : poly) p.drawEllipse(w, 6, 6);
}

void PerspCanvas::mousePressEvent(QMouseEvent* e) {
    // No repaint is needed, because grabbing a corner changes nothing that is drawn.
    _state.press(width(), height(), e->position().x(), e->position().y());
}

void PerspCanvas::mouseMoveEvent(QMouseEvent* e) {
    // Mouse tracking is left at Qt's default of off, so moves arrive only while a button is held.
    // The repaint is limited to moves that really shifted a corner.
    if (_state.move(width(), height(), e->position().x(), e->position().y())) update();
}

void PerspCanvas::mouseReleaseEvent(QMouseEvent*) { _state.release(); }

// ---- Dialog --------------------------------------------------------------------------------

GeometryDialog::GeometryDialog(const raster::Image& base, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    setModal(true);
    // Must come before the tab builders: _tab_persp takes _proxy and _tab_resize starts its fields
    // from the size of _base.
    _base = raster::convert(base, raster::Mode::RGBA);
    _proxy = make_proxy(_base, PROXY);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(10);
    _tabs = new QTabWidget;
    _tabs->setObjectName(QStringLiteral("tabs"));
    _tabs->addTab(_tab_crop(), QStringLiteral("수평·자르기"));
    _tabs->addTab(_tab_persp(), QStringLiteral("원근 보정"));
    _tabs->addTab(_tab_resize(), QStringLiteral("크기 변경"));
    // Connected after the tabs are added, because the first addTab already emits currentChanged.
    // Returning to the first tab renders again, as requests made on another tab are dropped.
    connect(_tabs, &QTabWidget::currentChanged, this, [this] { _render(); });
    root->addWidget(_tabs, 1);

    auto* brow = new QHBoxLayout;
    brow->addStretch();
    auto* cancel = widgets::qt_helpers::role_button(QStringLiteral("취소"), "Secondary");
    auto* ok = widgets::qt_helpers::role_button(QStringLiteral("적용"), "Primary");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting only closes the dialog with a positive code; the image is computed when the opener
    // calls result().
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    brow->addWidget(cancel);
    brow->addWidget(ok);
    root->addLayout(brow);

    _render();
}

QWidget* GeometryDialog::_tab_crop() {
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    h->setSpacing(12);
    _preview = new GridPreview;
    _preview->setObjectName(QStringLiteral("preview"));
    h->addWidget(_preview, 1);

    auto* panel = new QWidget;
    panel->setFixedWidth(240);
    auto* v = new QVBoxLayout(panel);
    v->setSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("수평 맞추기 (기울기)")));
    _angle = new QSlider(Qt::Horizontal);
    _angle->setObjectName(QStringLiteral("angle"));
    _angle->setRange(ANGLE_MIN, ANGLE_MAX);
    _angle->setValue(0);
    v->addWidget(_angle);
    _angle_lbl = new QLabel(QString::fromStdString(angle_text(0)));
    _angle_lbl->setObjectName(QStringLiteral("angle_value"));
    v->addWidget(_angle_lbl);
    v->addSpacing(6);
    v->addWidget(new QLabel(QStringLiteral("종횡비 자르기")));
    _aspect = new QComboBox;
    _aspect->setObjectName(QStringLiteral("aspect"));
    // Items are added in table order because _crop_params passes the combo index on as the row of
    // ASPECTS. Sorting the list or inserting an extra item would select the wrong ratio.
    for (const G::AspectRow& row : G::ASPECTS) _aspect->addItem(widgets::qt_helpers::qs(row.label));
    v->addWidget(_aspect);
    _circular = new QCheckBox(QStringLiteral("원형으로 오리기"));
    _circular->setObjectName(QStringLiteral("circular"));
    v->addWidget(_circular);
    v->addStretch();
    h->addWidget(panel);

    // Connected once the starting values are in place, so filling the controls asks for no render.
    connect(_angle, &QSlider::valueChanged, this, [this] { _render(); });
    connect(_aspect, &QComboBox::currentIndexChanged, this, [this] { _render(); });
    connect(_circular, &QCheckBox::stateChanged, this, [this] { _render(); });
    return page;
}

QWidget* GeometryDialog::_tab_persp() {
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    h->setSpacing(12);
    _persp = new PerspCanvas(_proxy);
    _persp->setObjectName(QStringLiteral("perspective"));
    h->addWidget(_persp, 1);
    auto* hint = new QLabel(
        QStringLiteral("네 모서리를 드래그해 반듯하게 펼 영역을 지정하세요.\n(기울어진 간판·문서·건물 보정)"));
    hint->setObjectName("Muted");
    hint->setWordWrap(true);
    hint->setFixedWidth(240);
    h->addWidget(hint);
    return page;
}

QWidget* GeometryDialog::_tab_resize() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setSpacing(10);
    auto spin = [](int lo, int hi, int value) {
        auto* s = new QSpinBox;
        // The range has to precede the value: a new QSpinBox stops at 99 and would cut a width of
        // 1920 down to that. A side above MAX_SIDE starts at 12000.
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    auto* row1 = new QHBoxLayout;
    _rw = spin(1, MAX_SIDE, _base.width());
    _rw->setObjectName(QStringLiteral("width"));
    _rh = spin(1, MAX_SIDE, _base.height());
    _rh->setObjectName(QStringLiteral("height"));
    // The box does not link the two fields while typing; its state is only handed to resize_exact
    // in result().
    _keep = new QCheckBox(QStringLiteral("비율 유지"));
    _keep->setObjectName(QStringLiteral("keep_ratio"));
    _keep->setChecked(true);
    row1->addWidget(new QLabel(QStringLiteral("가로")));
    row1->addWidget(_rw);
    row1->addWidget(new QLabel(QStringLiteral("세로")));
    row1->addWidget(_rh);
    row1->addWidget(_keep);
    row1->addStretch();
    v->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    _pct = spin(PCT_MIN, PCT_MAX, 100);
    _pct->setObjectName(QStringLiteral("percent"));
    _pct->setSuffix(QStringLiteral(" %"));
    auto* apply = widgets::qt_helpers::role_button(QStringLiteral("% 적용"), "Secondary");
    // Changing the percentage alone leaves width and height as they are; only this button writes
    // them.
    connect(apply, &QPushButton::clicked, this, [this] { _pct_to_wh(); });
    row2->addWidget(new QLabel(QStringLiteral("퍼센트")));
    row2->addWidget(_pct);
    row2->addWidget(apply);
    row2->addStretch();
    v->addLayout(row2);
    v->addStretch();
    return page;
}

CropParams GeometryDialog::_crop_params() const {
    // Preview and final result both read the controls here, which keeps their settings identical.
    // The values follow the field order of CropParams.
    return {_angle->value(), _aspect->currentIndex(), _circular->isChecked()};
}

void GeometryDialog::_render() {
    if (_tabs && _tabs->currentIndex() != 0) return;
    // The lambda carries no values: a request that had to wait reads the controls when it finally
    // runs and so shows their latest state.
    _gate.request([this] { _render_now(); });
}

void GeometryDialog::_render_now() {
    // Checked again because a waiting request may run after the user has switched tabs.
    if (_tabs && _tabs->currentIndex() != 0) return;
    _angle_lbl->setText(QString::fromStdString(angle_text(_angle->value())));
    try {
        raster::Image pv = crop_result(_proxy, _crop_params());
        const QPixmap pix = toolkit::imaging::pil_to_qpixmap(pv);
        const ProxySize box = preview_box(_preview->width(), _preview->height());
        // Scaling works in both directions, so a small crop is enlarged to the box. A 360 x 300
        // label gives a box of 352 x 292, in which a 720 x 540 preview becomes 352 x 264.
        _preview->setPixmap(pix.scaled(box.width, box.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Stored last, so that after a failure the label and _shown both still hold the previous
        // preview.
        _shown = std::move(pv);
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, kTitle, QStringLiteral("미리보기를 만들 수 없습니다."), e);
    }
}

void GeometryDialog::_pct_to_wh() {
    // Computed from the base, so pressing the button twice at 50 % gives 500 x 300 for a 1000 x
    // 600 image both times.
    const WH s = dialogs::geometry::pct_to_wh(_base.width(), _base.height(), _pct->value());
    _rw->setValue(s.w);
    _rh->setValue(s.h);
}

std::optional<raster::Image> GeometryDialog::result() {
    try {
        // The widgets are read live, so the dialog must still exist when this is called, even
        // though it has been closed.
        switch (_tabs->currentIndex()) {
        case 0: return crop_result(_base, _crop_params());
        case 1: return G::perspective(_base, _persp->base_corners(_base));
        default: return G::resize_exact(_base, _rw->value(), _rh->value(), _keep->isChecked());
        }
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, kTitle, QStringLiteral("적용할 수 없습니다."), e);
        return std::nullopt;
    }
}

}  // namespace dialogs::geometry
