#include "features/editor/ui/image_editor_page.h"

#include "core/image_kinds.h"
#include "core/paths.h"
#include "features/editor/adjustments.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_presets.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

namespace features::editor {

namespace scaffold = ui::page_scaffold;
using utils::qt_helpers::role_button;
using utils::qt_helpers::run_action;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const QString kNoImage = QStringLiteral("먼저 이미지를 열어주세요.");
const QString kFilter = QStringLiteral("filter");
const QString kEffect = QStringLiteral("effect");

QString tag_style() {
    return QStringLiteral("color:") + ui::theme::PRIMARY + QStringLiteral(";font-weight:800;font-size:13px;");
}

QLabel* tag(const QString& text) {
    auto* l = new QLabel(text);
    l->setStyleSheet(tag_style());
    return l;
}

// A control whose tool is not connected in this build: shown in its place, not usable.
void not_yet(QWidget* w) { w->setEnabled(false); }

}  // namespace

ImageEditorPage::ImageEditorPage() : QWidget(nullptr) {
    setAcceptDrops(true);
    QVBoxLayout* root = scaffold::page_column(this, {18, 12, 10});

    ctrl = new QScrollArea;
    ctrl->setWidgetResizable(true);
    ctrl->setFrameShape(QFrame::NoFrame);
    ctrl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ctrl->setWidget(_header());
    ctrl->setMinimumHeight(150);
    ctrl->setMaximumHeight(470);
    root->addWidget(ctrl);

    canvas = new EditorCanvas([this] { _sync(); });
    root->addWidget(canvas, 1);

    status = scaffold::muted(QStringLiteral("이미지를 열고 회전·자르기·업스케일 후 저장하세요."));
    root->addWidget(status);

    scaffold::on_paste(this, [this] { paste(); });
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, [this] { undo(); });
}

QFrame* ImageEditorPage::_header() {
    const scaffold::Card card = scaffold::column_card({20, 12, 6});
    QVBoxLayout* v = card.column;
    v->addWidget(scaffold::label(QStringLiteral("이미지 편집"), "H1"));

    // The canvas is made after the card: its buttons reach it when clicked.
    const auto on_canvas = [this](const QString& title, auto op) {
        return [this, title, op] {
            run_action(this, title, QStringLiteral("이미지를 바꾸지 못했습니다."), [this, op] { op(*canvas); });
        };
    };
    QHBoxLayout* r1 = scaffold::row(8);
    scaffold::add_buttons(r1, this,
                          {{QStringLiteral("붙여넣기"), "Primary", [this] { paste(); }},
                           {QStringLiteral("파일 열기"), "Secondary", [this] { open_file(); }},
                           {QStringLiteral("↺ 왼쪽"), "Secondary",
                            on_canvas(QStringLiteral("회전"), [](EditorCanvas& c) { c.rotate(false); })},
                           {QStringLiteral("↻ 오른쪽"), "Secondary",
                            on_canvas(QStringLiteral("회전"), [](EditorCanvas& c) { c.rotate(true); })},
                           {QStringLiteral("좌우반전"), "Secondary",
                            on_canvas(QStringLiteral("반전"), [](EditorCanvas& c) { c.flip(true); })},
                           {QStringLiteral("상하반전"), "Secondary",
                            on_canvas(QStringLiteral("반전"), [](EditorCanvas& c) { c.flip(false); })}});
    r1->addStretch(1);
    v->addSpacing(2);
    v->addLayout(r1);

    QHBoxLayout* r2 = scaffold::row(8);
    const QList<QPushButton*> crop_up =
        scaffold::add_buttons(r2, this,
                              {{QStringLiteral("선택 영역 자르기"), "Secondary", [this] { _crop(); }},
                               {QStringLiteral("업스케일 2x"), "Secondary", {}},
                               {QStringLiteral("업스케일 4x"), "Secondary", {}}});
    b_2x = crop_up[1];
    b_4x = crop_up[2];
    not_yet(b_2x);
    not_yet(b_4x);
    chk_ai = new QCheckBox(QStringLiteral("AI 고화질"));
    chk_ai->setToolTip(
        QStringLiteral("체크하면 더 또렷하게 키웁니다.\n"
                       "그래픽카드(GPU)가 있으면 AI(waifu2x)로, 없으면 빠른 선명 방식으로 자동 처리됩니다.\n"
                       "AI 엔진(33MB)은 GPU가 있을 때 처음 한 번만 자동으로 받습니다."));
    not_yet(chk_ai);
    r2->addWidget(chk_ai);
    scaffold::add_buttons(r2, this, {{QStringLiteral("되돌리기"), "Secondary", [this] { undo(); }}});
    r2->addSpacing(10);
    r2->addWidget(new QLabel(QStringLiteral("저장 형식")));
    fmt = new QComboBox;
    fmt->addItems({QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("WEBP")});
    r2->addWidget(fmt);
    scaffold::add_buttons(r2, this, {{QStringLiteral("저장"), "Primary", [this] { save(); }}});
    r2->addStretch(1);
    v->addLayout(r2);

    v->addWidget(_divider());
    v->addLayout(_adjust_row());
    v->addLayout(_filter_grid());
    v->addLayout(_filter_controls());
    v->addLayout(_effect_row());
    v->addWidget(_preview_bar());
    return card.frame;
}

QFrame* ImageEditorPage::_divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:") + ui::theme::BORDER + QStringLiteral(";background:") +
                        ui::theme::BORDER + QStringLiteral(";max-height:1px;"));
    return line;
}

QHBoxLayout* ImageEditorPage::_adjust_row() {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(tag(QStringLiteral("🎨 보정")));
    for (const SliderSpec& s : ADJUST_SLIDERS)
        row->addWidget(_slider(qs(s.label), std::string(s.key), s.lo, s.hi, s.neutral));
    row->addStretch(1);
    scaffold::add_buttons(row, this,
                          {{QStringLiteral("보정 적용"), "Primary", [this] { _adj_apply(); }},
                           {QStringLiteral("초기화"), "Secondary", [this] { _adj_reset(); }}});
    return row;
}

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
    auto* grid = new QGridLayout;
    grid->setSpacing(5);
    for (size_t i = 0; i < imaging::PRESETS.size(); ++i) {
        const QString name = QString::fromStdString(imaging::PRESETS[i].label);
        QPushButton* b = role_button(name, "Secondary");
        connect(b, &QPushButton::clicked, this, [this, name] { _preview_preset(name); });
        grid->addWidget(b, int(i / 7), int(i % 7));
    }
    col->addLayout(grid);
    return col;
}

QHBoxLayout* ImageEditorPage::_filter_controls() {
    QHBoxLayout* row = scaffold::row(8);
    row->addWidget(new QLabel(QStringLiteral("필터 강도")));
    _fstrength = new QSlider(Qt::Horizontal);
    _fstrength->setRange(10, 100);
    _fstrength->setValue(100);
    _fstrength->setFixedWidth(120);
    _fstrength->setToolTip(QStringLiteral("필터 적용 강도 — 낮추면 원본과 은은하게 섞입니다."));
    connect(_fstrength, &QSlider::valueChanged, this, [this](int v) { _on_strength(v); });
    row->addWidget(_fstrength);
    row->addStretch(1);
    const QList<QPushButton*> tools = scaffold::add_buttons(row, this,
                                                            {{QStringLiteral("🔳 크게 편집"), "Primary", {}},
                                                             {QStringLiteral("🎚 정밀 색보정"), "Secondary", {}},
                                                             {QStringLiteral("💧 인물 보정"), "Secondary", {}},
                                                             {QStringLiteral("😀 스티커"), "Secondary", {}},
                                                             {QStringLiteral("🅣 텍스트 넣기"), "Primary", {}}});
    b_studio = tools[0];
    b_color = tools[1];
    b_retouch = tools[2];
    b_sticker = tools[3];
    b_text = tools[4];
    b_studio->setToolTip(QStringLiteral(
        "전체화면급 큰 캔버스에서 확대/축소하며 브러시(잡티제거·클론·닷지/번·부분모자이크 등)로 정밀 보정"));
    b_color->setToolTip(
        QStringLiteral("커브·레벨·HSL(색상별)·화이트밸런스·자동보정 — 색 하나하나까지 세밀하게 다듬어요"));
    for (QPushButton* b : tools) not_yet(b);
    return row;
}

QHBoxLayout* ImageEditorPage::_effect_row() {
    QHBoxLayout* row = scaffold::row(6);
    row->addWidget(tag(QStringLiteral("✨ 효과")));
    for (const imaging::CatalogueRow& e : imaging::EFFECTS) {
        const QString name = QString::fromStdString(e.label);
        QPushButton* b = role_button(name, "Secondary");
        connect(b, &QPushButton::clicked, this, [this, name] { _preview_effect(name); });
        row->addWidget(b);
    }
    row->addStretch(1);
    return row;
}

QFrame* ImageEditorPage::_preview_bar() {
    auto* lay = new QHBoxLayout;
    lay->setSpacing(8);
    _pv_bar = scaffold::card(lay, {12, 6, 8});
    _pv_label = tag(QString());
    lay->addWidget(_pv_label);
    lay->addStretch(1);
    scaffold::add_buttons(lay, this,
                          {{QStringLiteral("적용"), "Primary", [this] { _preview_commit(); }},
                           {QStringLiteral("취소"), "Secondary", [this] { _preview_cancel(); }}});
    _pv_bar->hide();
    return _pv_bar;
}

// ---- the canvas's change callback ----

void ImageEditorPage::_sync() {
    _reset_sliders();
    _hide_fx();
    if (!canvas || !canvas->has_image()) return;
    const std::optional<raster::Image> img = canvas->export_image();
    status->setText(
        QStringLiteral("현재 크기: %1×%2  ·  드래그로 자를 영역을 선택하세요.").arg(img->width()).arg(img->height()));
}

void ImageEditorPage::_reset_sliders() {
    for (QSlider* s : _sliders) {
        const bool was = s->blockSignals(true);
        s->setValue(s->property("neutral").toInt());
        s->blockSignals(was);
    }
    _adj_base.reset();
    _adj_cur.reset();
}

void ImageEditorPage::_hide_fx() {
    _fx_pending.reset();
    _fx_name.clear();
    _fx_kind.clear();
    if (_pv_bar) _pv_bar->hide();
}

// ---- adjustments ----

void ImageEditorPage::_adj_preview() {
    if (!canvas->has_image()) return;
    if (!_fx_name.isEmpty()) _hide_fx();
    run_action(this, QStringLiteral("보정"), QStringLiteral("보정 미리보기를 만들지 못했습니다."), [this] {
        if (!_adj_base) _adj_base = canvas->export_image();
        if (!_adj_base) return;
        std::array<int, 5> pos{};
        for (size_t i = 0; i < pos.size(); ++i) pos[i] = _sliders[i]->value();
        const AdjustValues vals = adjust_values(pos);
        if (is_neutral(vals)) {
            _adj_cur.reset();
            canvas->show_preview(*_adj_base);
            return;
        }
        _adj_cur = render_adjust(*_adj_base, vals);
        canvas->show_preview(*_adj_cur);
    });
}

void ImageEditorPage::_adj_apply() {
    if (!_adj_cur) {
        status->setText(QStringLiteral("먼저 보정 슬라이더를 움직여 값을 조절하세요."));
        return;
    }
    const raster::Image next = *_adj_cur;
    if (run_action(this, QStringLiteral("보정"), QStringLiteral("보정을 적용하지 못했습니다."),
                   [this, &next] { canvas->replace(next); }))
        status->setText(QStringLiteral("보정을 적용했습니다. 계속 편집하거나 저장하세요."));
}

void ImageEditorPage::_adj_reset() {
    _reset_sliders();
    if (run_action(this, QStringLiteral("보정"), QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
                   [this] { canvas->clear_preview(); }))
        status->setText(QStringLiteral("보정을 초기화했습니다."));
}

// ---- one-click previews ----

QString ImageEditorPage::_filter_caption() const {
    return QStringLiteral("필터 미리보기: ") + _fx_name + QStringLiteral("  (강도 ") +
           QString::number(_fstrength->value()) + QStringLiteral("%)");
}

void ImageEditorPage::_preview_preset(const QString& name) {
    if (!canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("필터"), kNoImage);
        return;
    }
    _fx_kind = kFilter;
    _fx_name = name;
    if (run_action(this, QStringLiteral("필터"), QStringLiteral("필터 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _show_pv(_filter_caption());
    else
        _preview_cancel();  // an earlier preview must not stay on screen unnamed
}

void ImageEditorPage::_preview_effect(const QString& name) {
    if (!canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("효과"), kNoImage);
        return;
    }
    _fx_kind = kEffect;
    _fx_name = name;
    if (run_action(this, QStringLiteral("효과"), QStringLiteral("효과 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _show_pv(QStringLiteral("효과 미리보기: ") + name);
    else
        _preview_cancel();
}

void ImageEditorPage::_render_fx() {
    const std::optional<raster::Image> base = canvas->export_image();
    if (!base) return;
    const std::string name = _fx_name.toStdString();
    raster::Image res =
        _fx_kind == kFilter ? render_filter(*base, name, _fstrength->value()) : imaging::apply_effect(*base, name);
    canvas->show_preview(res);
    _fx_pending = std::move(res);
}

void ImageEditorPage::_on_strength(int) {
    if (_fx_kind != kFilter || _fx_name.isEmpty()) return;
    if (run_action(this, QStringLiteral("필터"), QStringLiteral("필터 미리보기를 만들지 못했습니다."),
                   [this] { _render_fx(); }))
        _pv_label->setText(_filter_caption());
}

void ImageEditorPage::_show_pv(const QString& text) {
    _pv_label->setText(text);
    _pv_bar->show();
    status->setText(QStringLiteral("마음에 들면 [적용], 아니면 [취소]. 다른 필터/효과를 눌러 바꿔볼 수 있어요."));
}

void ImageEditorPage::_preview_commit() {
    if (_fx_pending) {
        const QString name = _fx_name;
        const raster::Image next = *_fx_pending;
        if (run_action(this, QStringLiteral("적용"), QStringLiteral("미리보기를 적용하지 못했습니다."),
                       [this, &next] { canvas->replace(next); }))
            status->setText(QStringLiteral("‘") + name + QStringLiteral("’ 적용됨. (되돌리기로 취소할 수 있어요)"));
    }
    _hide_fx();
}

void ImageEditorPage::_preview_cancel() {
    if (_fx_pending)
        run_action(this, QStringLiteral("취소"), QStringLiteral("원래 이미지를 다시 보여주지 못했습니다."),
                   [this] { canvas->clear_preview(); });
    _hide_fx();
}

// ---- loading, cropping, undo and saving ----

bool ImageEditorPage::_load(const raster::Image& img, const QString& title) {
    return run_action(this, title, QStringLiteral("이미지를 불러오지 못했습니다."),
                      [this, &img] { canvas->load(img); });
}

void ImageEditorPage::paste() {
    const QImage q = QGuiApplication::clipboard()->image();
    if (q.isNull()) {
        QMessageBox::information(this, QStringLiteral("붙여넣기"), QStringLiteral("클립보드에 이미지가 없습니다."));
        return;
    }
    std::optional<raster::Image> img;
    if (!run_action(this, QStringLiteral("붙여넣기"), QStringLiteral("이미지를 불러오지 못했습니다."),
                    [&] { img = imaging::qimage_to_pil(q); }))
        return;
    if (_load(*img, QStringLiteral("붙여넣기"))) status->setText(QStringLiteral("이미지를 붙여넣었습니다."));
}

void ImageEditorPage::open_file() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("이미지 열기"), QString(),
                                     utils::image_kinds::dialog_filter(utils::image_kinds::Kind::Picture));
    if (path.isEmpty()) return;
    raster::Image img;
    try {
        img = imaging::open_image(utils::paths::to_path(path));
    } catch (const std::exception&) {
        QMessageBox::warning(this, QStringLiteral("열기"), QStringLiteral("이미지를 열 수 없습니다."));
        return;
    }
    if (_load(img, QStringLiteral("열기"))) status->setText(QStringLiteral("이미지를 불러왔습니다."));
}

void ImageEditorPage::dragEnterEvent(QDragEnterEvent* e) { scaffold::accept_drag(e, scaffold::Takes::FilesAndImages); }

void ImageEditorPage::dropEvent(QDropEvent* e) {
    const QMimeData* md = e->mimeData();
    // Image data wins over the URLs of the same drop (a picture dragged out of a browser).
    const QImage q = scaffold::dropped_image(md);
    if (!q.isNull()) {
        run_action(this, QStringLiteral("불러오기"), QStringLiteral("이미지를 불러오지 못했습니다."),
                   [&] { canvas->load(imaging::qimage_to_pil(q)); });
        return;
    }
    const auto pictures = [](const QString& path) {
        return utils::image_kinds::accepts(utils::image_kinds::Kind::Picture,
                                           utils::paths::extension_of(path.toStdString()));
    };
    for (const QString& path : scaffold::dropped_files(md, pictures)) {
        try {
            canvas->load(imaging::open_image(utils::paths::to_path(path)));
        } catch (const std::exception&) {
            continue;  // unreadable: the next file of the drop
        }
        status->setText(QStringLiteral("이미지를 불러왔습니다."));
        return;
    }
}

void ImageEditorPage::_crop() {
    if (!canvas->has_image()) {
        QMessageBox::information(this, QStringLiteral("자르기"), kNoImage);
        return;
    }
    bool cropped = false;
    if (!run_action(this, QStringLiteral("자르기"), QStringLiteral("이미지를 자르지 못했습니다."),
                    [&] { cropped = canvas->crop_to_selection(); }))
        return;
    if (!cropped) status->setText(QStringLiteral("먼저 이미지 위에서 자를 영역을 드래그해 선택하세요."));
}

void ImageEditorPage::undo() {
    bool undone = false;
    if (!run_action(this, QStringLiteral("되돌리기"), QStringLiteral("되돌리지 못했습니다."),
                    [&] { undone = canvas->undo(); }))
        return;
    status->setText(undone ? QStringLiteral("되돌렸습니다.") : QStringLiteral("되돌릴 작업이 없습니다."));
}

void ImageEditorPage::save() {
    const std::optional<raster::Image> img = canvas->export_image();
    if (!img) {
        QMessageBox::information(this, QStringLiteral("저장"), QStringLiteral("저장할 이미지가 없습니다."));
        return;
    }
    QString path;
    if (!run_action(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), [&] {
            path = utils::paths::to_qstring(utils::paths::to_path_utf8(
                utils::savedir::save_image(*img, "editor", "편집", fmt->currentText().toStdString())));
        }))
        return;
    const QString name = QFileInfo(path).fileName();
    status->setText(QStringLiteral("저장했습니다: ") + name);
    utils::qt_helpers::saved_dialog(this, path, QStringLiteral("저장했습니다: ") + name + QLatin1Char('\n') + path);
}

}  // namespace features::editor
