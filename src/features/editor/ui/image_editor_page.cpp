/*
 * Runs the image editor page: buttons, sliders and dialogs turn into calls on one canvas, which
 * owns the picture and its history. Previews are rendered from the committed picture and only
 * shown; applying one hands it to the canvas's replace, which makes an undo step. Each committed
 * change comes back through _sync, which drops the pending previews and writes the picture size,
 * so success messages are set after the canvas call. Saving and AI enlarging work on copies of the
 * picture, so editing can go on meanwhile.
 */
#include "features/editor/ui/image_editor_page.h"

#include "core/assets.h"
#include "core/config.h"
#include "core/image_kinds.h"
#include "core/paths.h"
#include "dialogs/color/ui/color_tools_dialog.h"
#include "engines/upscale/ui/ensure_engine.h"
#include "features/editor/adjustments.h"
#include "save/formats.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_presets.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_retouch.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <array>

namespace features::editor {

namespace scaffold = widgets::page_scaffold;
using widgets::qt_helpers::role_button;
using widgets::qt_helpers::run_action;

namespace {

using widgets::qt_helpers::qs;

const QString kNoImage = QStringLiteral("먼저 이미지를 열어주세요.");

QString tag_style() {
    return QStringLiteral("color:") + widgets::theme::PRIMARY + QStringLiteral(";font-weight:800;font-size:13px;");
}

QLabel* tag(const QString& text) {
    auto* l = new QLabel(text);
    l->setStyleSheet(tag_style());
    return l;
}

const QString kUndoable = QStringLiteral(" (되돌리기로 취소할 수 있어요)");

// The stored boolean under `key`; nothing when absent or not a boolean.
std::optional<bool> stored_bool(const char* key) {
    const core::config::Json v = core::config::get(key);
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

// Whether the engine's folder is in place (its program is checked when it runs).
bool engine_on_disk() {
    // With an error code the test does not throw; a path that cannot be examined counts as not
    // there.
    std::error_code ec;
    return std::filesystem::exists(core::assets::target_of(engines::upscale::default_engine().archive), ec);
}

}  // namespace

// Builds the page from top to bottom: controls, preview bar, canvas, status line. The controls and
// the preview bar exist before the canvas, so their handlers may use _canvas only when they run,
// not while they are built.
ImageEditorPage::ImageEditorPage()
    : Page({.drops = scaffold::Takes::FilesAndImages,
            .keep = scaffold::of_kind(core::image_kinds::Kind::Picture),
            .paste = true}) {
    QVBoxLayout* root = scaffold::page_column(this, {18, 12, 10});

    _ctrl = new QScrollArea;
    _ctrl->setObjectName(QStringLiteral("controls"));
    _ctrl->setWidgetResizable(true);
    _ctrl->setFrameShape(QFrame::NoFrame);
    _ctrl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ctrl->setWidget(_header());
    _ctrl->setMinimumHeight(150);
    _ctrl->setMaximumHeight(470);
    root->addWidget(_ctrl);
    // Outside the scrolling controls, so that [적용] and [취소] are in view
    // whenever a preview waits for them, however far the controls scroll.
    root->addWidget(_preview_bar());

    // The callback uses _status, which is made a few lines later; that works because the canvas
    // calls back only on a change, not from its constructor.
    _canvas = new EditorCanvas([this] { _sync(); });
    _canvas->setObjectName(QStringLiteral("canvas"));
    root->addWidget(_canvas, 1);

    _status = scaffold::muted(QStringLiteral("이미지를 열고 회전·자르기·업스케일 후 저장하세요."));
    root->addWidget(_status);

    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, [this] { undo(); });
}

QFrame* ImageEditorPage::_header() {
    // The canvas is made after the card: its buttons reach it when clicked.
    const auto on_canvas = [this](const QString& title, auto op) {
        // The title and the operation are captured by value, because the lambda runs on a later
        // click, after _header has returned.
        return [this, title, op] {
            run_action(this, title, QStringLiteral("이미지를 바꾸지 못했습니다."), [this, op] { op(*_canvas); });
        };
    };
    const scaffold::Header head = header(
        {.title = QStringLiteral("이미지 편집"),
         .margins = {20, 12, 6},
         .gap = 2,
         .buttons = {{QStringLiteral("붙여넣기"), "Primary", [this] { paste(); }},
                     {QStringLiteral("파일 열기"), "Secondary", [this] { open_file(); }},
                     {QStringLiteral("↺ 왼쪽"), "Secondary",
                      on_canvas(QStringLiteral("회전"), [](EditorCanvas& c) { c.rotate(false); })},
                     {QStringLiteral("↻ 오른쪽"), "Secondary",
                      on_canvas(QStringLiteral("회전"), [](EditorCanvas& c) { c.rotate(true); })},
                     {QStringLiteral("좌우반전"), "Secondary",
                      on_canvas(QStringLiteral("반전"), [](EditorCanvas& c) { c.flip(true); })},
                     {QStringLiteral("상하반전"), "Secondary",
                      on_canvas(QStringLiteral("반전"), [](EditorCanvas& c) { c.flip(false); })}},
         .wrap_row = true});
    QVBoxLayout* v = head.column;

    // The rows wrap where the window is narrow: every control stays in reach.
    auto* r2 = new widgets::flow_layout::FlowLayout(8);
    // The buttons come back in the order listed, so 1 and 2 are the two upscale buttons. _ai_start
    // disables them during a run.
    const QList<QPushButton*> crop_up =
        scaffold::add_buttons(r2, this,
                              {{QStringLiteral("선택 영역 자르기"), "Secondary", [this] { _crop(); }},
                               {QStringLiteral("업스케일 2x"), "Secondary", [this] { _upscale(2); }},
                               {QStringLiteral("업스케일 4x"), "Secondary", [this] { _upscale(4); }}});
    _b_2x = crop_up[1];
    _b_4x = crop_up[2];
    _chk_ai = new QCheckBox(QStringLiteral("AI 고화질"));
    _chk_ai->setObjectName(QStringLiteral("ai"));
    _chk_ai->setToolTip(
        QStringLiteral("체크하면 더 또렷하게 키웁니다.\n"
                       "그래픽카드(GPU)가 있으면 AI(waifu2x)로, 없으면 빠른 선명 방식으로 자동 처리됩니다.\n") +
        (!engines::upscale::default_engine().archive.url.empty()
             ? QStringLiteral("AI 엔진(33MB)은 GPU가 있을 때 처음 한 번만 자동으로 받습니다.")
             // Where nothing is downloaded, the way to the engine only while it is missing.
             : engine_on_disk() ? QString() : engine_setup_hint()));
    r2->addWidget(_chk_ai);
    scaffold::add_buttons(r2, this, {{QStringLiteral("되돌리기"), "Secondary", [this] { undo(); }}});
    _fmt = new QComboBox;
    _fmt->setObjectName(QStringLiteral("format"));
    widgets::qt_helpers::fill_combo(_fmt, save::formats::choices(save::formats::FORMATS));
    scaffold::add_options(r2, {{QStringLiteral("저장 형식"), _fmt}});
    _save_button = scaffold::add_buttons(r2, this, {{QStringLiteral("저장"), "Primary", [this] { save(); }}}).front();
    v->addLayout(r2);

    v->addWidget(_divider());
    v->addLayout(_adjust_row());
    v->addLayout(_filter_grid());
    v->addLayout(_filter_controls());
    v->addLayout(_effect_row());
    return head.frame;
}

QFrame* ImageEditorPage::_divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:") + widgets::theme::BORDER + QStringLiteral(";background:") +
                        widgets::theme::BORDER + QStringLiteral(";max-height:1px;"));
    return line;
}

QLayout* ImageEditorPage::_adjust_row() {
    auto* row = new widgets::flow_layout::FlowLayout(12);
    row->addWidget(tag(QStringLiteral("🎨 보정")));
    // Each call appends to _sliders, so the list has the order of ADJUST_SLIDERS. adjust_values
    // takes its positions in that order.
    for (const SliderSpec& s : ADJUST_SLIDERS)
        row->addWidget(_slider(qs(s.label), std::string(s.key), s.lo, s.hi, s.neutral));
    scaffold::add_buttons(row, this,
                          {{QStringLiteral("보정 적용"), "Primary", [this] { _adj_apply(); }},
                           {QStringLiteral("초기화"), "Secondary", [this] { _adj_reset(); }}});
    return row;
}

// Builds a caption over a slider. Range and start value are set before valueChanged is connected,
// so building the page starts no preview.
QWidget* ImageEditorPage::_slider(const QString& label, const std::string& key, int lo, int hi, int neutral) {
    auto* unit = new QWidget;
    auto* col = new QVBoxLayout(unit);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    QLabel* name = scaffold::label(label, "Muted");
    name->setAlignment(Qt::AlignHCenter);
    col->addWidget(name);
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(QString::fromStdString(key));
    s->setRange(lo, hi);
    s->setValue(neutral);
    s->setFixedWidth(92);
    // Stored on the slider so that _reset_sliders can return each one to its own rest position:
    // 100 for the factors, 0 for the warmth.
    s->setProperty("neutral", neutral);
    col->addWidget(s, 0, Qt::AlignHCenter);
    connect(s, &QSlider::valueChanged, this, [this] { _adj_preview(); });
    _sliders.push_back(s);
    return unit;
}

QVBoxLayout* ImageEditorPage::_filter_grid() {
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    col->addWidget(tag(QStringLiteral("⚡ 필터 — 한 번 클릭 (아래 강도로 세기 조절)")));
    auto* grid = new widgets::flow_layout::FlowLayout(5);
    for (const toolkit::imaging::PresetRow& p : toolkit::imaging::PRESETS) {
        const QString name = qs(p.label);
        QPushButton* b = role_button(name, "Secondary");
        connect(b, &QPushButton::clicked, this, [this, name, id = p.id] { _preview_preset(id, name); });
        grid->addWidget(b);
    }
    col->addLayout(grid);
    return col;
}

QLayout* ImageEditorPage::_filter_controls() {
    auto* row = new widgets::flow_layout::FlowLayout(8);
    row->addWidget(new QLabel(QStringLiteral("필터 강도")));
    _fstrength = new QSlider(Qt::Horizontal);
    _fstrength->setObjectName(QStringLiteral("filter_strength"));
    // At 10 the preview is nine parts picture and one part filter; at 100 the filter is unmixed.
    _fstrength->setRange(10, 100);
    _fstrength->setValue(100);
    _fstrength->setFixedWidth(120);
    _fstrength->setToolTip(QStringLiteral("필터 적용 강도 — 낮추면 원본과 은은하게 섞입니다."));
    connect(_fstrength, &QSlider::valueChanged, this, [this](int v) { _on_strength(v); });
    row->addWidget(_fstrength);
    const QList<QPushButton*> tools =
        scaffold::add_buttons(row, this,
                              {{QStringLiteral("🔳 크게 편집"), "Primary", [this] { _open_studio(); }},
                               {QStringLiteral("🎚 정밀 색보정"), "Secondary", [this] { _open_color_tools(); }},
                               {QStringLiteral("💧 인물 보정"), "Secondary", [this] { _open_retouch(); }},
                               {QStringLiteral("😀 스티커"), "Secondary", [this] { _open_sticker(); }},
                               {QStringLiteral("🅣 텍스트 넣기"), "Primary", [this] { _open_text(); }}});
    _b_studio = tools[0];
    _b_studio->setToolTip(QStringLiteral(
        "전체화면급 큰 캔버스에서 확대/축소하며 브러시(잡티제거·클론·닷지/번·부분모자이크 등)로 정밀 보정"));
    tools[1]->setToolTip(
        QStringLiteral("커브·레벨·HSL(색상별)·화이트밸런스·자동보정 — 색 하나하나까지 세밀하게 다듬어요"));
    _b_studio->setEnabled(false);  // until the shell hands over the studio
    return row;
}

QLayout* ImageEditorPage::_effect_row() {
    auto* row = new widgets::flow_layout::FlowLayout(6);
    row->addWidget(tag(QStringLiteral("✨ 효과")));
    for (const toolkit::imaging::EffectRow& e : toolkit::imaging::EFFECTS) {
        const QString name = qs(e.label);
        QPushButton* b = role_button(name, "Secondary");
        connect(b, &QPushButton::clicked, this, [this, name, id = e.id] { _preview_effect(id, name); });
        row->addWidget(b);
    }
    return row;
}

// Builds the bar that names the pending preview and lets the user apply or cancel it. It starts
// hidden; _show_pv shows it and _hide_fx hides it again.
QFrame* ImageEditorPage::_preview_bar() {
    auto* lay = new QHBoxLayout;
    lay->setSpacing(8);
    _pv_bar = scaffold::card(lay, {12, 6, 8});
    _pv_label = tag(QString());
    _pv_label->setObjectName(QStringLiteral("preview_caption"));
    lay->addWidget(_pv_label);
    lay->addStretch(1);
    scaffold::add_buttons(lay, this,
                          {{QStringLiteral("적용"), "Primary", [this] { _preview_commit(); }},
                           {QStringLiteral("취소"), "Secondary", [this] { _preview_cancel(); }}});
    _pv_bar->hide();
    return _pv_bar;
}

QString ImageEditorPage::status_text() const { return _status->text(); }

// ---- the canvas's change callback ----

void ImageEditorPage::_sync() {
    // After a load, an edit or an undo, the slider positions and pending previews belong to a
    // picture that is no longer current, so they go first.
    _reset_sliders();
    _hide_fx();
    // Without a picture the status text is left as it is. The pointer test covers a call before
    // the canvas is assigned.
    if (!_canvas || !_canvas->has_image()) return;
    const std::optional<raster::Image> img = _canvas->export_image();
    _status->setText(
        QStringLiteral("현재 크기: %1×%2  ·  드래그로 자를 영역을 선택하세요.").arg(img->width()).arg(img->height()));
}

void ImageEditorPage::_reset_sliders() {
    for (QSlider* s : _sliders) {
        // With signals on, setValue would run _adj_preview and take a new base picture in the
        // middle of the reset. The earlier blocking state is restored afterwards, not simply
        // switched off.
        const bool was = s->blockSignals(true);
        s->setValue(s->property("neutral").toInt());
        s->blockSignals(was);
    }
    _adj_base.reset();
    _adj_cur.reset();
}

void ImageEditorPage::_hide_fx() {
    // Forgets the pending result together with its name and id, so that neither the strength
    // slider nor the apply button can act on an old preview.
    _fx_pending.reset();
    _fx_name.clear();
    _fx.reset();
    if (_pv_bar) _pv_bar->hide();
}

// ---- adjustments ----

void ImageEditorPage::_adj_preview() {
    if (!_canvas->has_image()) return;
    // An adjustment and a filter are both rendered from the committed picture and do not stack, so
    // moving a slider drops the pending filter or effect.
    if (!_fx_name.isEmpty()) _hide_fx();
    run_action(this, QStringLiteral("보정"), QStringLiteral("보정 미리보기를 만들지 못했습니다."), [this] {
        // Taken once at the first movement and kept until _reset_sliders, so that all positions
        // are rendered from one base.
        if (!_adj_base) _adj_base = _canvas->export_image();
        if (!_adj_base) return;
        std::array<int, 5> pos{};
        for (size_t i = 0; i < pos.size(); ++i) pos[i] = _sliders[i]->value();
        const AdjustValues vals = adjust_values(pos);
        // All sliders are back at rest: the base itself is shown and nothing is left to apply, so
        // _adj_apply asks for a movement and makes no undo step.
        if (is_neutral(vals)) {
            _adj_cur.reset();
            _canvas->show_preview(*_adj_base);
            return;
        }
        _adj_cur = render_adjust(*_adj_base, vals);
        _canvas->show_preview(*_adj_cur);
    });
}

void ImageEditorPage::_adj_apply() {
    if (!_adj_cur) {
        _status->setText(QStringLiteral("먼저 보정 슬라이더를 움직여 값을 조절하세요."));
        return;
    }
    // A copy, because replace calls back into _sync, which clears _adj_cur during the call.
    const raster::Image next = *_adj_cur;
    if (run_action(this, QStringLiteral("보정"), QStringLiteral("보정을 적용하지 못했습니다."),
                   [this, &next] { _canvas->replace(next); }))
        _status->setText(QStringLiteral("보정을 적용했습니다. 계속 편집하거나 저장하세요."));
}

void ImageEditorPage::_adj_reset() {
    _reset_sliders();
    if (run_action(this, QStringLiteral("보정"), QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
                   [this] { _canvas->clear_preview(); }))
        _status->setText(QStringLiteral("보정을 초기화했습니다."));
}

// ---- one-click previews ----

QString ImageEditorPage::_filter_caption() const {
    return QStringLiteral("필터 미리보기: ") + _fx_name + QStringLiteral("  (강도 ") +
           QString::number(_fstrength->value()) + QStringLiteral("%)");
}

void ImageEditorPage::_preview_preset(toolkit::imaging::PresetId id, const QString& name) {
    if (!_canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("필터"), kNoImage);
        return;
    }
    // Set before rendering, since _render_fx picks the renderer from _fx and the caption uses
    // _fx_name.
    _fx = id;
    _fx_name = name;
    if (run_action(this, QStringLiteral("필터"), QStringLiteral("필터 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _show_pv(_filter_caption());
    else
        _preview_cancel();  // an earlier preview must not stay on screen unnamed
}

void ImageEditorPage::_preview_effect(toolkit::imaging::Effect id, const QString& name) {
    if (!_canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("효과"), kNoImage);
        return;
    }
    _fx = id;
    _fx_name = name;
    if (run_action(this, QStringLiteral("효과"), QStringLiteral("효과 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _show_pv(QStringLiteral("효과 미리보기: ") + name);
    else
        _preview_cancel();
}

void ImageEditorPage::_render_fx() {
    // Starts from the committed picture each time, so choosing another filter replaces the last
    // one and does not build on it.
    const std::optional<raster::Image> base = _canvas->export_image();
    if (!base) return;
    if (!_fx) return;
    // _fx holds either a preset or an effect. Only a preset is mixed by strength: at 40 the result
    // is picture x 0.6 + filter x 0.4.
    const auto* preset = std::get_if<toolkit::imaging::PresetId>(&*_fx);
    raster::Image res = preset ? render_filter(*base, *preset, _fstrength->value())
                               : toolkit::imaging::apply_effect(*base, std::get<toolkit::imaging::Effect>(*_fx));
    // Shown first: if that throws, _fx_pending does not take a picture the user never saw.
    _canvas->show_preview(res);
    _fx_pending = std::move(res);
}

void ImageEditorPage::_on_strength(int) {
    // Does nothing unless a filter is the current choice; an effect has no strength.
    if (!_fx || !std::holds_alternative<toolkit::imaging::PresetId>(*_fx)) return;
    if (run_action(this, QStringLiteral("필터"), QStringLiteral("필터 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _pv_label->setText(_filter_caption());
}

void ImageEditorPage::_show_pv(const QString& text) {
    _pv_label->setText(text);
    _pv_bar->show();
    _status->setText(QStringLiteral("마음에 들면 [적용], 아니면 [취소]. 다른 필터/효과를 눌러 바꿔볼 수 있어요."));
}

void ImageEditorPage::_preview_commit() {
    if (_fx_pending) {
        // Name and picture are copied first: replace leads through _sync to _hide_fx, which clears
        // both before the status text is put together.
        const QString name = _fx_name;
        const raster::Image next = *_fx_pending;
        if (run_action(this, QStringLiteral("적용"), QStringLiteral("미리보기를 적용하지 못했습니다."),
                       [this, &next] { _canvas->replace(next); }))
            _status->setText(QStringLiteral("‘") + name + QStringLiteral("’ 적용됨. (되돌리기로 취소할 수 있어요)"));
    }
    _hide_fx();
}

void ImageEditorPage::_preview_cancel() {
    // clear_preview is called only if a result was pending, since it also resets the sliders
    // through _sync.
    if (_fx_pending)
        run_action(this, QStringLiteral("취소"), QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
                   [this] { _canvas->clear_preview(); });
    _hide_fx();
}

// ---- loading, cropping, undo and saving ----

bool ImageEditorPage::_load(const raster::Image& img, const QString& title) {
    // Loading drops the undo history and, through _sync, the previews. The result tells the caller
    // whether to write its own message.
    return run_action(this, title, QStringLiteral("이미지를 불러오지 못했습니다."),
                      [this, &img] { _canvas->load(img); });
}

void ImageEditorPage::paste() { paste_clipboard(); }

void ImageEditorPage::pasted(const scaffold::Delivery& delivery) {
    const QImage& q = delivery.image;
    if (q.isNull()) {
        QMessageBox::information(this, QStringLiteral("붙여넣기"), QStringLiteral("클립보드에 이미지가 없습니다."));
        return;
    }
    std::optional<raster::Image> img;
    if (!run_action(this, QStringLiteral("붙여넣기"), QStringLiteral("이미지를 불러오지 못했습니다."),
                    [&] { img = toolkit::imaging::qimage_to_pil(q); }))
        return;
    if (_load(*img, QStringLiteral("붙여넣기"))) _status->setText(QStringLiteral("이미지를 붙여넣었습니다."));
}

void ImageEditorPage::open_file() {
    _opener.choose([this](const raster::Image& img, const QString&) {
        if (_load(img, QStringLiteral("열기"))) _status->setText(QStringLiteral("이미지를 불러왔습니다."));
    });
}

void ImageEditorPage::dropped(const scaffold::Delivery& delivery) {
    // Image data wins over the URLs of the same drop (a picture dragged out of a browser).
    const QImage& q = delivery.image;
    if (!q.isNull()) {
        run_action(this, QStringLiteral("불러오기"), QStringLiteral("이미지를 불러오지 못했습니다."),
                   [&] { _canvas->load(toolkit::imaging::qimage_to_pil(q)); });
        return;
    }
    // The first file that opens; a drop of nothing readable shows nothing.
    if (delivery.files.isEmpty()) return;
    _opener.open(
        delivery.files,
        [this](const raster::Image& img, const QString&) {
            // An error leaves here as an exception for the opener to deal with, where _load would
            // go through run_action and its message.
            _canvas->load(img);
            _status->setText(QStringLiteral("이미지를 불러왔습니다."));
        },
        [](const std::exception&) {});
}

void ImageEditorPage::_crop() {
    if (!_canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("자르기"), kNoImage);
        return;
    }
    // crop_to_selection returns false for a missing or too small selection, which leads to a hint
    // in the status line and not to an error.
    bool cropped = false;
    if (!run_action(this, QStringLiteral("자르기"), QStringLiteral("이미지를 자르지 못했습니다."),
                    [&] { cropped = _canvas->crop_to_selection(); }))
        return;
    if (!cropped) _status->setText(QStringLiteral("먼저 이미지 위에서 자를 영역을 드래그해 선택하세요."));
}

void ImageEditorPage::undo() {
    // Two outcomes are kept apart: run_action returning false means the step could not be
    // restored, undone staying false means there was nothing to undo.
    bool undone = false;
    if (!run_action(this, QStringLiteral("되돌리기"), QStringLiteral("되돌리지 못했습니다."),
                    [&] { undone = _canvas->undo(); }))
        return;
    _status->setText(undone ? QStringLiteral("되돌렸습니다.") : QStringLiteral("되돌릴 작업이 없습니다."));
}

void ImageEditorPage::save() {
    // Saves the committed picture; a preview that was not applied is not in the file.
    const std::optional<raster::Image> img = _canvas->export_image();
    if (!img) {
        QMessageBox::information(this, QStringLiteral("저장"), QStringLiteral("저장할 이미지가 없습니다."));
        return;
    }
    // The format is read and the picture copied up front; the save function then needs no widget,
    // and edits made meanwhile do not change the file.
    const save::formats::Format format = widgets::qt_helpers::combo_id<save::formats::Format>(_fmt);
    save::save_flow::run_save<QString>(
        this, _save_button,
        [img = *img, format](const core::jobs::StopToken&) {
            return core::paths::to_qstring(save::savedir::save_image(img, "editor", "편집", format));
        },
        [this](const QString& path) { save::save_flow::announce_saved(this, _status, path); });
}

// ---- upscaling ----

ImageEditorPage::~ImageEditorPage() {
    // A run may outlast the page. Its signals are cut first, so that no handler runs on a page
    // being destroyed, and then it is told to stop.
    if (_ai && _ai->isRunning()) {
        QObject::disconnect(_ai.get(), nullptr, this, nullptr);
        _ai->stop();
    }
}

void ImageEditorPage::_upscale(int factor) {
    if (!_canvas->has_image()) return;
    // Without the AI box the Lanczos enlargement runs right here and blocks until it is done.
    if (!_chk_ai->isChecked()) {
        const std::optional<raster::Image> before = _canvas->export_image();
        if (!run_action(this, QStringLiteral("업스케일"), QStringLiteral("이미지를 키우지 못했습니다."),
                        [&] { _canvas->upscale(factor); }))
            return;
        const std::optional<raster::Image> after = _canvas->export_image();
        // The canvas's upscale returns nothing, even when it refuses an oversized result with its
        // own message. A changed size is the sign that it went through.
        if (after && (!before || after->size() != before->size()))
            _status->setText(QStringLiteral("크기를 %1배로 키웠습니다 → %2×%3px. [저장]하면 이 큰 크기로 저장됩니다.  "
                                           "(더 선명하게: [AI 고화질] 체크)")
                                .arg(factor)
                                .arg(after->width())
                                .arg(after->height()));
        return;
    }
    // One AI run at a time: the flag covers the wait for the engine, the second test the run
    // itself.
    if (_ai_fetching || (_ai && _ai->isRunning())) return;
    // The size test comes before any download and any change of state.
    if (!_ai_fits(factor)) return;
    // An engine that did not work here before is not tried again.
    _ai_lack = EngineLack::None;
    // Only a stored false skips the engine; with no stored value the comparison is false and the
    // engine is tried. Passing no path means the CPU way.
    if (stored_bool(GPU_OK_KEY) == false) return _ai_start(factor, std::nullopt);
    _ai_fetching = true;
    // The callback comes with a path or with nothing, perhaps after a download. Both lead to a
    // run; _ai_lack keeps why the engine was absent for the final message.
    engines::upscale::ensure_engine(this, [this, factor](const std::optional<std::filesystem::path>& exe) {
        _ai_fetching = false;
        _ai_lack = exe                                              ? EngineLack::None
                   : engines::upscale::unexpected_engine_in_cache() ? EngineLack::Unexpected
                                                                    : EngineLack::Missing;
        _ai_start(factor, exe);
    });
}

bool ImageEditorPage::_ai_fits(int factor) {
    const std::optional<raster::Image> image = _canvas->export_image();
    // No picture means no run, and no message either.
    if (!image) return false;
    if (upscale_fits(image->width(), image->height(), factor)) return true;
    QMessageBox::information(this, QStringLiteral("업스케일"),
                             QStringLiteral("결과 이미지가 너무 큽니다. 더 작은 배율을 쓰세요."));
    return false;
}

void ImageEditorPage::_ai_start(int factor, const std::optional<std::filesystem::path>& exe) {
    if (_ai && _ai->isRunning()) return;
    // The picture may have changed while the engine was downloading.
    if (!_ai_fits(factor)) return;
    std::optional<raster::Image> image = _canvas->export_image();
    // Remembered so that _ai_done can tell a CPU result after a failed engine from one where no
    // engine was tried.
    _ai_tried_gpu = exe.has_value();
    // Taken from the picture before it is moved into the worker; _ai_done compares it to find out
    // whether the picture changed during the run.
    _ai_sig = detail::img_sig(*image);
    _b_2x->setEnabled(false);
    _b_4x->setEnabled(false);
    _status->setText(QStringLiteral("업스케일 %1x 처리 중입니다... (수십 초 걸릴 수 있어요)").arg(factor));
    _ai = core::jobs::keep_alive(std::make_shared<AiUpscaleWorker>(std::move(*image), factor, exe));
    // Connected before start, so a quick result cannot be missed.
    connect(_ai.get(), &AiUpscaleWorker::ok, this, [this](const UpscaleResult& r) { _ai_done(r); });
    connect(_ai.get(), &AiUpscaleWorker::fail, this, [this](const QString& err) { _ai_fail(err); });
    _ai->start();
}

void ImageEditorPage::_ai_done(const UpscaleResult& result) {
    _b_2x->setEnabled(true);
    _b_4x->setEnabled(true);
    // The setting learns from the run even when its picture is dropped below.
    if (const std::optional<bool> next =
            gpu_ok_after(stored_bool(GPU_OK_KEY), result.method.toStdString(), _ai_tried_gpu, result.gpu_failed))
        core::config::set_value(GPU_OK_KEY, *next);
    const std::optional<raster::Image> current = _canvas->export_image();
    // The user can go on editing during the run. Applying a result made from the earlier picture
    // would overwrite those edits, so it is dropped.
    if (!current || !_ai_sig || detail::img_sig(*current) != *_ai_sig) {
        _status->setText(QStringLiteral("이미지가 바뀌어 업스케일 결과를 적용하지 않았습니다."));
        return;
    }
    // Goes in through replace, so the enlargement is one undo step.
    if (!run_action(this, QStringLiteral("업스케일"), QStringLiteral("업스케일 결과를 적용하지 못했습니다."),
                    [&] { _canvas->replace(result.image); }))
        return;
    _status->setText(ai_done_text(result.method.toStdString(), _ai_lack));
}

void ImageEditorPage::_ai_fail(const QString& err) {
    _b_2x->setEnabled(true);
    _b_4x->setEnabled(true);
    // Removes the progress text that _ai_start left there.
    _status->clear();
    QMessageBox::warning(this, QStringLiteral("AI 업스케일 실패"), err);
}

// ---- the tool launchers ----

bool ImageEditorPage::_tool_start(const QString& title) {
    if (!_canvas->has_image()) {
        QMessageBox::information(this, title, kNoImage);
        return false;
    }
    // Tools begin from the committed picture, so a pending filter or effect is withdrawn before
    // the tool opens.
    _preview_cancel();
    return true;
}

// ---- the placement tools (text and sticker) share the one overlay ----

bool ImageEditorPage::_place(const QString& title, const std::function<std::pair<raster::Image, int>()>& build,
                             bool fresh) {
    // A fresh tile goes to the centre of the picture; otherwise the tile is exchanged where it
    // stands. The tile is built inside run_action too, so an error while building it is handled
    // like one on the canvas.
    return run_action(this, title, QStringLiteral("타일을 만들지 못했습니다."), [&] {
        const auto [tile, angle] = build();
        if (fresh)
            _canvas->enter_text_mode(tile, angle);
        else
            _canvas->set_text_tile(tile, angle);
    });
}

// True only if the stamp went through and there was a tile to stamp; callers write their success
// text on that.
bool ImageEditorPage::_stamp(const QString& title) {
    bool pasted = false;
    return run_action(this, title, QStringLiteral("이미지에 넣지 못했습니다."),
                      [&] { pasted = _canvas->commit_text(); }) &&
           pasted;
}

// Opens a tool dialog that places a tile. Dialog must have the signals changed and add_more and a
// matching _build_tile overload. The first tile is made before the dialog is shown; if that fails
// the dialog is deleted and the caller gets false. The dialog is opened with show, which returns
// at once, so the tile can be dragged on the canvas while it is open. Accepting stamps the tile,
// rejecting removes it.
template <class Dialog>
bool ImageEditorPage::_open_placement(Dialog* d, const QString& title, void (ImageEditorPage::*add_more)(),
                                      void (ImageEditorPage::*commit)()) {
    const auto build = [this, d] { return _build_tile(*d); };
    connect(d, &Dialog::changed, this, [this, title, build] { _place(title, build, false); });
    if (!_place(title, build, true)) {
        delete d;
        return false;
    }
    connect(d, &Dialog::add_more, this, [this, add_more] { (this->*add_more)(); });
    connect(d, &QDialog::accepted, this, [this, commit] { (this->*commit)(); });
    connect(d, &QDialog::rejected, _canvas, [this] { _canvas->cancel_text(); });
    d->show();
    return true;
}

// The two overloads let the template pick the builder by dialog type.
std::pair<raster::Image, int> ImageEditorPage::_build_tile(const TextToolDialog& dlg) const {
    return _build_text_tile(dlg);
}
std::pair<raster::Image, int> ImageEditorPage::_build_tile(const StickerDialog& dlg) const {
    return _build_sticker_tile(dlg);
}

int ImageEditorPage::_height() const {
    // Height of the committed picture, on which tile sizes are based. With no picture it is 0, and
    // the size functions then give their minimum of 10 or 16 pixels.
    const std::optional<raster::Image> img = _canvas->export_image();
    return img ? img->height() : 0;
}

// ---- text tool ----

std::pair<raster::Image, int> ImageEditorPage::_build_text_tile(const TextToolDialog& dlg) const {
    return build_text_tile(_height(), dlg.params());
}

void ImageEditorPage::_open_text() {
    const QString title = QStringLiteral("텍스트");
    if (!_tool_start(title)) return;
    auto* d = new TextToolDialog(this, toolkit::imaging::available_fonts());
    _tdlg = d;
    if (_open_placement(d, title, &ImageEditorPage::_text_add_more, &ImageEditorPage::_text_commit))
        _status->setText(QStringLiteral("이미지 위에서 드래그해 위치를 옮기고, [넣기] 또는 [＋추가]를 누르세요."));
}

void ImageEditorPage::_text_add_more() {
    const QString title = QStringLiteral("텍스트");
    // Nothing new is placed unless the current tile went in and the dialog is still known.
    if (!_stamp(title) || !_tdlg) return;
    TextToolDialog* d = _tdlg;
    // commit_text ended the placement, so the next tile must be entered as a fresh one, at the
    // centre.
    if (_place(
            title, [this, d] { return _build_text_tile(*d); }, true))
        _status->setText(QStringLiteral("텍스트를 넣었어요. 새 텍스트를 배치하고 [넣기] 또는 [＋추가]를 누르세요."));
}

void ImageEditorPage::_text_commit() {
    if (_stamp(QStringLiteral("텍스트"))) _status->setText(QStringLiteral("텍스트를 넣었습니다.") + kUndoable);
}

// ---- sticker tool ----

std::pair<raster::Image, int> ImageEditorPage::_build_sticker_tile(const StickerDialog& dlg) const {
    return build_sticker_tile(_height(), dlg.params());
}

void ImageEditorPage::_open_sticker() {
    const QString title = QStringLiteral("스티커");
    if (!_tool_start(title)) return;
    const std::vector<toolkit::imaging::Sticker> stickers = toolkit::imaging::available_stickers();
    if (stickers.empty()) {
        QMessageBox::information(this, title, QStringLiteral("사용 가능한 스티커가 없습니다."));
        return;
    }
    auto* d = new StickerDialog(this, stickers);
    _sdlg = d;
    if (_open_placement(d, title, &ImageEditorPage::_sticker_add_more, &ImageEditorPage::_sticker_commit))
        _status->setText(QStringLiteral("스티커를 고르고 이미지 위에서 드래그해 놓은 뒤 [넣기] 또는 [＋추가]."));
}

void ImageEditorPage::_sticker_add_more() {
    const QString title = QStringLiteral("스티커");
    // Same order as for text: stamp, then enter a fresh tile built from the dialog's current
    // choice.
    if (!_stamp(title) || !_sdlg) return;
    StickerDialog* d = _sdlg;
    if (_place(
            title, [this, d] { return _build_sticker_tile(*d); }, true))
        _status->setText(QStringLiteral("스티커를 넣었어요. 새 스티커를 고르고 배치하세요."));
}

void ImageEditorPage::_sticker_commit() {
    if (_stamp(QStringLiteral("스티커"))) _status->setText(QStringLiteral("스티커를 넣었습니다.") + kUndoable);
}

// ---- retouch, colour dialog and studio ----

void ImageEditorPage::_open_retouch() {
    const QString title = QStringLiteral("인물 보정");
    if (!_tool_start(title)) return;
    const std::optional<raster::Image> base = _canvas->export_image();
    // The dialog lives on the stack and exec blocks until it closes, so the lambdas may hold base,
    // d and by_fallback by reference.
    RetouchDialog d(this);
    bool by_fallback = false;
    // Works from base on every call, so moving a setting back and forth does not retouch a
    // retouched picture. by_fallback is handed to each call, and the final message reads it.
    const auto retouched = [&] {
        return toolkit::imaging::portrait_retouch(*base, d.strength(), d.face_only(), d.is_precise(),
                                                  toolkit::detect::shared_detector_cache(), &by_fallback);
    };
    const auto render = [&] {
        run_action(this, title, QStringLiteral("미리보기를 만들지 못했습니다."),
                   [&] { _canvas->show_preview(retouched()); });
    };
    connect(&d, &RetouchDialog::changed, this, render);
    render();
    if (d.exec() == QDialog::Accepted) {
        // Accepting renders again from the final settings; the preview picture itself was not
        // kept.
        if (run_action(this, title, QStringLiteral("인물 보정을 적용하지 못했습니다."),
                       [&] { _canvas->replace(retouched()); }))
            _status->setText(QStringLiteral("인물 보정을 적용했습니다.") +
                             widgets::qt_helpers::face_detector_note(by_fallback) + kUndoable);
        return;
    }
    run_action(this, title, QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
               [this] { _canvas->clear_preview(); });
}

void ImageEditorPage::_open_color_tools() {
    const QString title = QStringLiteral("정밀 색보정");
    if (!_tool_start(title)) return;
    const std::optional<raster::Image> base = _canvas->export_image();
    // An optional, so the constructor can run inside run_action while the dialog outlives that
    // lambda for exec and result.
    std::optional<dialogs::color::ColorToolsDialog> d;
    if (!run_action(this, title, QStringLiteral("색보정 창을 열지 못했습니다."), [&] {
            // The dialog hands its previews to the canvas through this function, where they are
            // shown but not committed.
            d.emplace(
                *base, [this](const raster::Image& img) { _canvas->show_preview(img); }, this);
        }))
        return;
    if (d->exec() == QDialog::Accepted) {
        if (run_action(this, title, QStringLiteral("정밀 색보정을 적용하지 못했습니다."),
                       [&] { _canvas->replace(d->result()); }))
            _status->setText(QStringLiteral("정밀 색보정을 적용했습니다.") + kUndoable);
        return;
    }
    // Not accepted: the committed picture returns to the screen. It had not been changed, so there
    // is no undo step.
    run_action(this, title, QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
               [this] { _canvas->clear_preview(); });
}

void ImageEditorPage::set_studio(StudioFn fn) {
    _studio = std::move(fn);
    _b_studio->setEnabled(bool(_studio));
}

void ImageEditorPage::_open_studio() {
    const QString title = QStringLiteral("크게 편집");
    // _studio is tested first, so a preview is not withdrawn when there is no studio to open.
    if (!_studio || !_tool_start(title)) return;
    const std::optional<raster::Image> base = _canvas->export_image();
    std::optional<raster::Image> out;
    // The studio gets the committed picture and returns the result, or nothing, in which case the
    // canvas is left alone.
    if (!run_action(this, title, QStringLiteral("스튜디오를 열지 못했습니다."), [&] { out = _studio(*base, this); }) ||
        !out)
        return;
    if (run_action(this, title, QStringLiteral("스튜디오 편집을 적용하지 못했습니다."), [&] { _canvas->replace(*out); }))
        _status->setText(QStringLiteral("스튜디오 편집을 적용했습니다.") + kUndoable);
}

}  // namespace features::editor
