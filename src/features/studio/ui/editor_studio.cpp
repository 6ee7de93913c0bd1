/*
 * Runs a modal editing window around one canvas, which holds the picture, the tool settings and
 * the inserted objects. Toolbar controls push their values into the canvas through _sync, while
 * the object sliders write to the active object and are refreshed from it by a callback. The
 * adjustment dialogs merge the floating objects, work on the canvas's result and hand their output
 * back to it. Subject selection runs in a worker whose result becomes the selection mask. The
 * caller gets a picture only when the window is accepted.
 */
#include "features/studio/ui/editor_studio.h"

#include "core/errors.h"
#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "dialogs/color/ui/color_tools_dialog.h"
#include "dialogs/fx/ui/fx_dialog.h"
#include "dialogs/geometry/ui/geometry_dialog.h"
#include "engines/cutout/bg_remove.h"
#include "raster/convert.h"
#include "widgets/asset_download.h"
#include "widgets/qt_helpers.h"

#include "engines/geometry/annotate.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <opencv2/core.hpp>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace features::studio {

namespace {

using widgets::qt_helpers::qs;

// The button is made without a parent; it gets one when its layout becomes part of the dialog.
QPushButton* secondary(const QString& text, const QString& tip = {}) {
    auto* b = new QPushButton(text);
    b->setObjectName("Secondary");
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

}  // namespace

EditorStudio::EditorStudio(const raster::Image& pil, QWidget* parent, DabEngine* engine) : QDialog(parent) {
    setWindowTitle("크게 편집 — 정밀 보정 스튜디오");
    setModal(true);
    setSizeGripEnabled(true);
    // The canvas has to exist before the toolbars are built, because they read its colour, write
    // its settings and keep pointers to it. The status callback writes to a label created further
    // down, so no status may be reported until then.
    _canvas = new StudioCanvas(
        pil, [this](const QString& txt) { _status(txt); }, engine);
    _canvas->setObjectName("canvas");

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 10);
    root->setSpacing(8);
    root->addLayout(_toolbar());
    root->addLayout(_obj_toolbar());
    // Hooked up after the object toolbar is built, since the refresh touches its sliders. The
    // direct call that follows sets their first state, disabled when there is no active object.
    _canvas->on_objects = [this] { _refresh_obj_panel(); };
    _refresh_obj_panel();
    root->addWidget(_canvas, 1);

    auto* status_row = new QHBoxLayout;
    _status_lbl = new QLabel;
    _status_lbl->setObjectName("Muted");
    status_row->addWidget(_status_lbl);
    status_row->addStretch(1);
    auto* hint = new QLabel("휠·[＋/－] 확대 · Shift(또는 가운데버튼)+드래그 이동 · Ctrl+클릭=클론 소스");
    hint->setObjectName("Muted");
    status_row->addWidget(hint);
    root->addLayout(status_row);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = secondary("취소");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto* ok = new QPushButton("적용 (편집기로 가져오기)");
    ok->setObjectName("Primary");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(ok);
    root->addLayout(actions);

    // The keys every editor uses for the history the buttons above walk;
    // Ctrl+Y as well where the platform's redo is Ctrl+Shift+Z only.
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, [this] { _canvas->undo(); });
    QList<QKeySequence> redo_keys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redo_keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y))) redo_keys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    // One shortcut carries the whole key list, so a single connection handles redo.
    auto* redo = new QShortcut(this);
    redo->setKeys(redo_keys);
    connect(redo, &QShortcut::activated, this, [this] { _canvas->redo(); });

    // Without a parent there is no screen to measure against, and Qt's own size and position are
    // kept. On a 1920 x 1080 work area the window becomes 1766 x 972.
    if (parent && parent->screen()) {
        const QRect g = parent->screen()->availableGeometry();
        resize(int(g.width() * 0.92), int(g.height() * 0.9));
        // Moves by the distance between the two centres, using the frame's geometry so that known
        // window borders are taken into account.
        move(pos() + (g.center() - frameGeometry().center()));
    }
}

// Qt sends Escape and the window's close button through reject as well as the cancel button, so
// the question is asked on each of these ways out. Inserted objects count as a change by
// themselves, even when the history is empty.
void EditorStudio::reject() {
    const bool changed = _canvas->history_depth() > 0 || _canvas->object_count() > 0;
    if (changed) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("취소"),
                        QStringLiteral("편집한 내용이 편집기에 적용되지 않습니다.\n변경 사항을 버리고 닫을까요?"),
                        QMessageBox::NoButton, this);
        QPushButton* discard = ask.addButton(QStringLiteral("버리고 닫기"), QMessageBox::DestructiveRole);
        QPushButton* keep = ask.addButton(QStringLiteral("계속 편집"), QMessageBox::RejectRole);
        ask.setDefaultButton(keep);
        // Escape and Enter both lead to staying in the editor, so a stray key cannot throw the
        // work away.
        ask.setEscapeButton(keep);
        ask.exec();
        // Returning without calling the base class leaves the window open with its contents
        // untouched.
        if (ask.clickedButton() != discard) return;
    }
    QDialog::reject();
}

raster::Image EditorStudio::result_image() const { return _canvas->flattened(); }

// Blocks until the window closes. The picture is fetched while the dialog still exists, because
// the canvas that produces it is destroyed with the dialog on return. An empty optional means the
// edit was not accepted.
std::optional<raster::Image> EditorStudio::edit(const raster::Image& pil, QWidget* parent) {
    EditorStudio studio(pil, parent);
    if (studio.exec() != QDialog::Accepted) return std::nullopt;
    return studio.result_image();
}

QString EditorStudio::status_text() const { return _status_lbl->text(); }

void EditorStudio::_status(const QString& txt) { _status_lbl->setText(txt); }

QVBoxLayout* EditorStudio::_toolbar() {
    auto* bar = new QVBoxLayout;
    bar->setSpacing(6);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(7);
    row1->addWidget(new QLabel("도구"));
    _tool = new QComboBox;
    _tool->setObjectName("tool");
    // The tool's id travels as item data, so reading the choice back does not depend on the label
    // or the position in the list.
    for (const ToolKind& t : TOOLS) _tool->addItem(qs(t.label), int(t.id));
    _tool->setCurrentIndex(0);
    // The toolbar's controls get their starting values before they are connected. _sync reads all
    // of them, so a signal fired during construction would reach controls that do not exist yet.
    connect(_tool, &QComboBox::currentTextChanged, this, [this] { _sync(); });
    row1->addWidget(_tool);

    auto* clone = secondary("클론 소스", "누른 뒤 이미지를 클릭해 복제할 원본 지점을 지정 (또는 Ctrl+클릭)");
    connect(clone, &QPushButton::clicked, this, [this] { _canvas->arm_clone(); });
    row1->addWidget(clone);

    row1->addWidget(new QLabel("크기"));
    _size = new QSlider(Qt::Horizontal);
    _size->setObjectName("size");
    _size->setRange(4, 300);
    _size->setValue(40);
    _size->setFixedWidth(110);
    connect(_size, &QSlider::valueChanged, this, [this] { _sync(); });
    row1->addWidget(_size);

    row1->addWidget(new QLabel("강도"));
    _strength = new QSlider(Qt::Horizontal);
    _strength->setObjectName("strength");
    _strength->setRange(5, 100);
    _strength->setValue(60);
    _strength->setFixedWidth(90);
    connect(_strength, &QSlider::valueChanged, this, [this] { _sync(); });
    row1->addWidget(_strength);

    row1->addWidget(new QLabel("모자이크"));
    _block = new QSpinBox;
    _block->setObjectName("block");
    _block->setRange(4, 60);
    _block->setValue(12);
    connect(_block, &QSpinBox::valueChanged, this, [this] { _sync(); });
    row1->addWidget(_block);

    row1->addSpacing(6);
    row1->addWidget(new QLabel("도형"));
    _shape = new QComboBox;
    _shape->setObjectName("shape");
    for (const engines::geometry::annotate::ShapeKind& s : engines::geometry::annotate::SHAPES)
        _shape->addItem(qs(s.label), int(s.id));
    _shape->setCurrentIndex(0);
    _shape->setToolTip("사각형·원·선·화살표로 리뷰 캡처를 강조 (드래그해서 그림)");
    connect(_shape, &QComboBox::currentTextChanged, this, [this] { _sync(); });
    row1->addWidget(_shape);

    _fill = new QCheckBox("채움");
    _fill->setObjectName("fill");
    connect(_fill, &QCheckBox::stateChanged, this, [this] { _sync(); });
    row1->addWidget(_fill);

    _col = new QPushButton("색");
    _col->setObjectName("colour");
    _col->setFixedWidth(38);
    // The button takes its colour from the canvas, which is the only place the colour is kept.
    _paint_col();
    connect(_col, &QPushButton::clicked, this, [this] { _pick_color(); });
    row1->addWidget(_col);
    row1->addStretch(1);
    auto* ai = secondary("🎯 피사체 선택(AI)", "AI가 인물·상품을 자동으로 선택 → 색보정·필터를 피사체에만 적용");
    connect(ai, &QPushButton::clicked, this, [this] { _ai_select(); });
    row1->addWidget(ai);
    auto* clear = secondary("선택 해제", "선택을 해제 (전체에 적용)");
    connect(clear, &QPushButton::clicked, this, [this] { _canvas->clear_selection(); });
    row1->addWidget(clear);
    bar->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(7);
    // Pairs each label with a member function, so one loop can build the three buttons.
    const std::pair<QString, void (EditorStudio::*)()> dialogs[] = {{"🎚 색보정", &EditorStudio::_color},
                                                                    {"🎨 필터·프레임", &EditorStudio::_fx},
                                                                    {"🔧 변형·자르기", &EditorStudio::_geometry}};
    for (const auto& [text, slot] : dialogs) {
        auto* b = secondary(text);
        // The member pointer is copied into the lambda, because the table is a local that is gone
        // by the time the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        row2->addWidget(b);
    }
    row2->addStretch(1);
    auto* before_after = secondary("전·후", "누르고 있는 동안 원본과 비교");
    // Uses pressed and released instead of clicked, so the comparison lasts exactly as long as the
    // button is held.
    connect(before_after, &QPushButton::pressed, this, [this] { _canvas->set_show_orig(true); });
    connect(before_after, &QPushButton::released, this, [this] { _canvas->set_show_orig(false); });
    row2->addWidget(before_after);
    // A local copy of the pointer lets the lambdas capture the canvas by value without capturing
    // the dialog.
    StudioCanvas* c = _canvas;
    const std::pair<QString, std::function<void()>> ops[] = {
        {"↶ 되돌리기", [c] { c->undo(); }}, {"↷ 다시", [c] { c->redo(); }}, {"맞춤", [c] { c->fit(); }},
        {"100%", [c] { c->actual(); }},     {"－", [c] { c->zoom_out(); }}, {"＋", [c] { c->zoom_in(); }},
    };
    for (const auto& [text, fn] : ops) {
        auto* b = secondary(text);
        // A floor that keeps the row even; a text wider than it widens its
        // button (the button's own size, from the font, is never cut).
        b->setMinimumWidth(text.size() < 4 ? 46 : 92);
        connect(b, &QPushButton::clicked, this, fn);
        row2->addWidget(b);
    }
    bar->addLayout(row2);

    // Every control exists now, so this first call replaces whatever settings the canvas started
    // with by the values shown.
    _sync();
    return bar;
}

// Copies the whole set of controls on any change instead of tracking which one moved, so a new
// control needs only one more line here and a connection. The flow is one way: setting these
// canvas fields elsewhere would not move the controls, and the next call would overwrite them.
void EditorStudio::_sync() {
    _canvas->tool = Tool(_tool->currentData().toInt());
    _canvas->size = _size->value();
    // The slider's 5 to 100 becomes 0.05 to 1.0.
    _canvas->strength = _strength->value() / 100.0;
    _canvas->block = _block->value();
    _canvas->shape = engines::geometry::annotate::Shape(_shape->currentData().toInt());
    _canvas->shape_fill = _fill->isChecked();
    _canvas->update();
}

void EditorStudio::_pick_color() {
    const raster::Color c = _canvas->color;
    const QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this, "도형·페인트 색");
    // Cancelling the colour dialog yields an invalid colour, in which case the current one stays.
    if (!chosen.isValid()) return;
    // Alpha is fixed at 255, so the chosen colour is opaque; strength is a separate setting.
    _canvas->color = raster::Color(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()), 255);
    _paint_col();
}

void EditorStudio::_paint_col() {
    const raster::Color c = _canvas->color;
    _col->setStyleSheet(QString("background:rgb(%1,%2,%3);border:1px solid %4;border-radius:6px;")
                           .arg(c.r)
                           .arg(c.g)
                           .arg(c.b)
                           .arg(widgets::theme::BORDER_STRONG));
}

QHBoxLayout* EditorStudio::_obj_toolbar() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* insert = secondary("🖼 이미지 삽입",
                             "다른 사진·로고를 개체로 얹기 (드래그 이동, 아래 슬라이더로 크기·투명도·회전)");
    connect(insert, &QPushButton::clicked, this, [this] { _insert_image(); });
    row->addWidget(insert);
    // Builds one labelled slider and returns it. The value is set before the connection is made,
    // so building the row does not write to an object.
    auto slider = [&](const char* label, const char* name, int lo, int hi, int value, int width, auto write) {
        row->addWidget(new QLabel(label));
        auto* s = new QSlider(Qt::Horizontal);
        s->setObjectName(name);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setFixedWidth(width);
        connect(s, &QSlider::valueChanged, this, write);
        row->addWidget(s);
        return s;
    };
    // The sliders hold whole numbers: 150 sets a scale of 1.5 and 40 an opacity of 0.4, while the
    // angle is passed on in degrees as it is.
    _o_scale = slider("개체 크기", "object_scale", 5, 300, 100, 110, [this](int v) { _canvas->set_active_prop("scale", v / 100.0); });
    _o_op = slider("투명도", "object_opacity", 10, 100, 100, 90, [this](int v) { _canvas->set_active_prop("opacity", v / 100.0); });
    _o_ang = slider("회전", "object_angle", -180, 180, 0, 90, [this](int v) { _canvas->set_active_prop("angle", v); });
    StudioCanvas* c = _canvas;
    const std::pair<QString, std::function<void()>> ops[] = {
        {"앞으로", [c] { c->obj_order(+1); }},
        {"뒤로", [c] { c->obj_order(-1); }},
        {"개체 삭제", [c] { c->obj_delete(); }},
        {"모두 병합", [c] { c->flatten_objects(); }},
    };
    for (const auto& [text, fn] : ops) {
        auto* b = secondary(text);
        connect(b, &QPushButton::clicked, this, fn);
        row->addWidget(b);
    }
    row->addStretch(1);
    _obj_widgets = {_o_scale, _o_op, _o_ang};
    return row;
}

void EditorStudio::_insert_image() {
    const QString path = QFileDialog::getOpenFileName(
        this, "삽입할 이미지", QString(), core::image_kinds::dialog_filter(core::image_kinds::Kind::OnePicture));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    _opener.open(
        {path},
        [this](const raster::Image& img, const QString&) {
            // The object is inserted first, then the move tool is chosen, so the next drag can act
            // on the new picture.
            _canvas->insert_object(img);
            // Looks the tool up by its id, so reordering the list does not break this.
            _tool->setCurrentIndex(_tool->findData(int(Tool::Object)));
            _sync();
            _status(
                "이미지를 삽입했어요 — 드래그로 옮기고 아래 슬라이더로 크기·투명도·회전. [모두 병합]으로 합칩니다.");
        },
        [this](const std::exception& e) {
            widgets::qt_helpers::report_failure(this, "삽입", QStringLiteral("이미지를 열 수 없습니다."), e);
        });
}

// Brings the sliders in line with the active object; the canvas calls this through on_objects.
// With no active object the sliders are disabled and keep their last positions.
void EditorStudio::_refresh_obj_panel() {
    const InsertedObject* o = _canvas->active();
    for (QSlider* s : _obj_widgets) s->setEnabled(o != nullptr);
    if (!o) return;
    const std::pair<QSlider*, int> shown[] = {
        {_o_scale, int(o->scale * 100)}, {_o_op, int(o->opacity * 100)}, {_o_ang, o->angle}};
    for (const auto& [s, v] : shown) {
        // Without the blocker, setValue would fire the slider's handler and write the rounded
        // value back: a scale of 0.456 shows as 45 and would turn into 0.45 merely by being
        // displayed.
        const QSignalBlocker quiet(s);
        // The clamp affects the display alone. A small picture inserted at scale 8 shows the
        // slider at its end of 300 and keeps its scale until the user moves the slider.
        s->setValue(std::max(s->minimum(), std::min(s->maximum(), v)));
    }
}

// Shared frame for the adjustment dialogs. An exception from opening the dialog or applying its
// result ends here as a message instead of escaping into Qt's event loop, and any preview left on
// the canvas is removed first.
void EditorStudio::_launch(const QString& title, const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        _canvas->clear_temp();
        QMessageBox::warning(this, title,
                             QStringLiteral("작업을 적용하지 못했습니다.\n") + core::errors::user_text(e));
    }
}

void EditorStudio::_color() {
    _launch("색보정", [this] {
        // Objects are merged first because the result taken next does not include floating ones.
        // The merge happens before the dialog opens and is not undone here when the dialog is
        // cancelled.
        _canvas->flatten_objects();
        const raster::Image base = _canvas->result();
        dialogs::color::ColorToolsDialog dlg(
            base, [this](const raster::Image& preview) { _canvas->show_temp(preview); }, this);
        // The dialog draws its previews on the canvas while it is open, so a cancel has to take
        // the last one away again.
        if (dlg.exec() == QDialog::Accepted)
            _canvas->apply_pil(dlg.result());
        else
            _canvas->clear_temp();
    });
}

void EditorStudio::_fx() {
    _launch("필터·프레임", [this] {
        _canvas->flatten_objects();
        dialogs::fx::FxDialog dlg(_canvas->result(), this);
        // This dialog gets no preview callback, so there is nothing to clear on cancel. Accepting
        // it without a result leaves the canvas picture as it is.
        if (dlg.exec() != QDialog::Accepted || !dlg.has_result()) return;
        if (const std::optional<raster::Image> out = dlg.result()) _canvas->apply_pil(*out);
    });
}

void EditorStudio::_geometry() {
    _launch("변형·자르기", [this] {
        _canvas->flatten_objects();
        dialogs::geometry::GeometryDialog dlg(_canvas->result(), this);
        if (dlg.exec() != QDialog::Accepted) return;
        // The output may be absent even after accepting, and is applied only when present.
        if (const std::optional<raster::Image> out = dlg.result()) _canvas->apply_pil(*out);
    });
}

// Makes sure the model file is there before any analysis starts. The callback receives its path,
// or nothing when it could not be had, and then the selection stays unchanged.
void EditorStudio::_ai_select() {
    widgets::asset_download::ensure_asset(
        this, _subject_model,
        widgets::asset_download::model_label("AI 피사체 인식 모델", engines::cutout::bg_remove::MODEL_MB),
        [this](const std::optional<std::filesystem::path>& model) {
            if (model) _ai_select_with(*model);
        });
}

void EditorStudio::_ai_select_with(const std::filesystem::path& model) {
    _status("AI가 피사체를 분석하는 중... (잠시만요)");
    // The picture without the inserted objects; the window is the connections'
    // context, so a result after it closed reaches nothing.
    auto worker =
        core::jobs::keep_alive(std::make_shared<engines::cutout::bg_remove::Worker>(_canvas->result(), core::paths::to_utf8(model)));
    _ai_worker = worker;
    // Both signals are connected before start, since a worker that finished quickly could
    // otherwise report to nobody.
    connect(worker.get(), &engines::cutout::bg_remove::Worker::ok, this, [this](const raster::Image& rgba) { _ai_select_done(rgba); });
    connect(worker.get(), &engines::cutout::bg_remove::Worker::fail, this,
            [this](const QString& text) { _status("AI 선택 실패: " + text); });
    worker->start();
}

// Only the alpha channel of the cutout matters here: opaque pixels become selected, transparent
// ones stay out, and values between give a partial effect.
void EditorStudio::_ai_select_done(const raster::Image& rgba) {
    cv::Mat alpha;
    // Converting to RGBA first guarantees that channel 3 exists and is the alpha. The channel is
    // copied into its own matrix, so the mask does not depend on the worker's picture.
    cv::extractChannel(raster::convert(rgba, raster::Mode::RGBA).mat(), alpha, 3);
    _canvas->set_selection_mask(raster::Image(std::move(alpha), raster::Mode::L));
    _status("AI 피사체 선택 완료 — 색보정·필터가 피사체에만 적용됩니다. (선택 해제로 취소)");
}

}  // namespace features::studio
