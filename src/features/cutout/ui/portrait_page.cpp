/*
 * Separates a person from the background once, then lets the user try backgrounds on the kept
 * matte without running the model again. model_to_fetch picks the portrait or the general model
 * and records the choice in `_source`, which start() passes to the worker. The worker delivers a
 * matte, not a finished picture; _matte_done stores it and _recompose blends it with `_image` into
 * `_out`. Changing the mode or the strength calls _recompose directly.
 */
#include "features/cutout/ui/portrait_page.h"

#include "engines/cutout/bg_remove.h"
#include "widgets/asset_download.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace features::cutout {

namespace {

using widgets::qt_helpers::qs;

features::cutout::Texts texts() {
    features::cutout::Texts t;
    t.title = QStringLiteral("인물 모드 (배경 흐림)");
    // Without the portrait model's address the page runs on the background-removal model.
    const bool own = !engines::cutout::portrait_bg::model_asset().url.empty();
    // Asset and size switch together, so the note never gives one model's size for the other.
    const QString note =
        model_note(own ? engines::cutout::portrait_bg::model_asset() : engines::cutout::bg_remove::model_asset(),
                   QStringLiteral("처음 한 번만 AI 모델 약 %1MB 자동 다운로드")
                       .arg(own ? engines::cutout::portrait_bg::MODEL_MB : engines::cutout::bg_remove::MODEL_MB));
    t.subtitle =
        QStringLiteral("AI가 인물만 남기고 배경을 흐리게(아웃포커스)·흑백·색으로 바꿉니다. 폰 '인물 모드'처럼! (") +
        note + QStringLiteral(")");
    t.run = QStringLiteral("인물 배경 처리");
    t.result_placeholder = QStringLiteral("결과 — [인물 배경 처리]를 누르면 여기에 나옵니다");
    t.loaded = QStringLiteral("이미지를 불러왔습니다. [인물 배경 처리]를 누르세요.");
    t.busy = QStringLiteral("인물을 분리하는 중입니다... (몇 초 걸립니다)");
    t.save = QStringLiteral("이미지로 저장");
    t.too_big_title = QStringLiteral("인물 모드");
    t.too_big_text = QStringLiteral("이미지가 너무 큽니다. 크기를 줄인 뒤 다시 시도해 주세요.");
    t.failed_title = QStringLiteral("인물 모드 실패");
    // This label serves the portrait model only; model_to_fetch returns a separate one with the
    // general model.
    t.model_label = widgets::asset_download::model_label(QStringLiteral("인물 배경 AI 모델"), engines::cutout::portrait_bg::MODEL_MB);
    t.save_key = "portrait";
    t.save_base = "인물모드";
    return t;
}

}  // namespace

PortraitBgPage::PortraitBgPage() : CutoutPage(texts(), engines::cutout::portrait_bg::model_asset()) {
    // The head comes first because it creates the column that the options row is added to;
    // build_body follows so the views land below that row.
    build_head();

    auto* options = new QHBoxLayout;
    _mode = new QComboBox;
    _mode->setObjectName(QStringLiteral("background"));
    for (const engines::cutout::portrait_bg::BgMode& m : engines::cutout::portrait_bg::MODES) _mode->addItem(qs(m.label));
    // Connected after the items are added, so the index change caused by the first item does not
    // reach _recompose before `_blur` exists.
    connect(_mode, &QComboBox::currentIndexChanged, this, [this] { _recompose(); });
    _blur = new QSlider(Qt::Horizontal);
    _blur->setObjectName(QStringLiteral("strength"));
    // The range is set before the value, since a slider clamps its value to the current range.
    _blur->setRange(4, 40);
    _blur->setValue(18);
    _blur->setFixedWidth(150);
    connect(_blur, &QSlider::valueChanged, this, [this] { _recompose(); });
    options->addWidget(new QLabel(QStringLiteral("배경")));
    options->addWidget(_mode);
    options->addWidget(new QLabel(QStringLiteral("흐림 세기")));
    options->addWidget(_blur);
    options->addStretch(1);
    column()->addLayout(options);

    build_body();
}

// Sets `_source` as a side effect, so it must run before start(), as the frame's _run does. A
// cached portrait model is used even without an address; only a model with neither file nor
// address leads to the general one.
CutoutPage::ModelChoice PortraitBgPage::model_to_fetch() {
    using engines::cutout::portrait_bg::Source;
    // The portrait model cannot be fetched by a build without its address;
    // the general model's matte is then the best person matte at hand.
    if (core::assets::cached(model()) || !model().url.empty()) {
        _source = Source::Portrait;
        return CutoutPage::model_to_fetch();
    }
    _source = Source::General;
    return {engines::cutout::bg_remove::model_asset(),
            widgets::asset_download::model_label(QStringLiteral("배경 제거 고품질 AI 모델"),
                                                 engines::cutout::bg_remove::MODEL_MB)};
}

std::shared_ptr<core::jobs::Job> PortraitBgPage::start(const std::filesystem::path& model_path, uint64_t picture) {
    // `_source` tells the worker which model `model_path` belongs to; both come from the same
    // model_to_fetch call.
    auto worker = std::make_shared<engines::cutout::portrait_bg::Worker>(*_image, model_path, _source);
    connect(worker.get(), &engines::cutout::portrait_bg::Worker::ok, this,
            [this, picture](const raster::Image& matte) { _matte_done(matte, picture); });
    connect(worker.get(), &engines::cutout::portrait_bg::Worker::fail, this,
            [this, picture](const QString& text) { _failed(text, picture); });
    return worker;
}

void PortraitBgPage::_matte_done(const raster::Image& matte, uint64_t picture) {
    // Unlocks the buttons even for a stale matte, since the run has ended either way.
    _set_busy(false);
    // A matte of a picture the page no longer holds would compose a wrong result.
    if (!is_current(picture)) return;
    _matte = matte;
    _recompose();
    if (!_out) return;  // the composition failed and was reported
    // _recompose stores and shows the picture but leaves the save button alone, so saving is
    // enabled here.
    _b_save->setEnabled(true);
    const QString used = _source == engines::cutout::portrait_bg::Source::General
                             ? QStringLiteral("배경 제거 AI 모델 (인물 전용 모델이 설치되어 있지 않아 대신 사용)")
                             : QStringLiteral("인물 배경 AI 모델");
    _msg->setText(QStringLiteral("완료! 배경 종류·흐림 세기를 바꿔가며 확인하고 저장하세요. (사용한 모델: %1)").arg(used));
}

void PortraitBgPage::_recompose() {
    // Moving the controls before the first matte has no effect; the values are read once one
    // arrives.
    if (!_matte || !_image) return;
    // The combo box was filled from MODES in order, so its index selects the entry directly. An
    // index of -1, which Qt gives for no selection, is clamped to 0, the first mode.
    const std::string_view key = engines::cutout::portrait_bg::MODES[size_t(std::clamp(_mode->currentIndex(), 0, int(engines::cutout::portrait_bg::MODES.size()) - 1))].key;
    widgets::qt_helpers::run_action(this, QStringLiteral("인물 모드"), QStringLiteral("배경을 바꾸지 못했습니다."), [&] {
        // `_out` is assigned only after apply_bg has returned, so an exception there leaves the
        // earlier result and its view matching.
        raster::Image out = engines::cutout::portrait_bg::apply_bg(*_image, *_matte, key, _blur->value());
        _out = out;
        _show(_after, out);
    });
    // The strength slider is usable only in the "blur" mode; its value is kept while disabled and
    // applies again on return.
    _blur->setEnabled(key == "blur");
}

}  // namespace features::cutout
