/*
 * Supplies the shared one-picture frame with the texts, model and worker for removing a
 * background. The constructor passes texts and model to CutoutPage, then builds the head before
 * the body. A run enters through start(), whose worker reports by signal to _done or _failed, each
 * call carrying the picture number captured at the start.
 */
#include "features/cutout/ui/bg_remove_page.h"

#include "raster/enhance.h"
#include "widgets/asset_download.h"

#include <QCheckBox>

namespace features::cutout {

namespace {

features::cutout::Texts texts() {
    features::cutout::Texts t;
    t.title = QStringLiteral("배경 제거");
    t.subtitle = QStringLiteral("AI가 피사체만 남기고 배경을 투명하게 지웁니다. 상품컷 누끼에 딱! (") +
                 model_note(engines::cutout::bg_remove::model_asset(),
                            QStringLiteral("처음 한 번만 고품질 AI 모델 약 %1MB를 자동으로 받습니다")
                                .arg(engines::cutout::bg_remove::MODEL_MB)) +
                 QStringLiteral(")");
    t.run = QStringLiteral("배경 제거");
    t.result_placeholder = QStringLiteral("결과 — [배경 제거]를 누르면 여기에 나옵니다");
    t.loaded = QStringLiteral("이미지를 불러왔습니다. [배경 제거]를 누르세요.");
    t.busy = QStringLiteral("배경을 지우는 중입니다... (몇 초 걸립니다)");
    t.save = QStringLiteral("투명 PNG로 저장");
    t.too_big_title = QStringLiteral("배경 제거");
    t.too_big_text = QStringLiteral("이미지가 너무 큽니다(약 5천만 화소 초과). 크기를 줄인 뒤 다시 시도해 주세요.");
    t.failed_title = QStringLiteral("배경 제거 실패");
    t.model_label = widgets::asset_download::model_label(QStringLiteral("배경 제거 고품질 AI 모델"), engines::cutout::bg_remove::MODEL_MB);
    t.save_key = "bg_remove";
    t.save_base = "배경제거";
    return t;
}

}  // namespace

BgRemovePage::BgRemovePage() : CutoutPage(texts(), engines::cutout::bg_remove::model_asset()) {
    _chk_white = new QCheckBox(QStringLiteral("흰 배경으로 채우기 (투명 대신)"));
    _chk_white->setObjectName(QStringLiteral("white_fill"));
    build_head(_chk_white);
    build_body();
}

std::shared_ptr<core::jobs::Job> BgRemovePage::start(const std::filesystem::path& model_path, uint64_t picture) {
    // `_image` is dereferenced unchecked: the frame calls start() only after finding a picture
    // present.
    auto worker = std::make_shared<engines::cutout::bg_remove::Worker>(*_image, model_path);
    // With the page as context, the slot runs on the page's thread and the connection ends with
    // the page, so `this` is not used after destruction.
    connect(worker.get(), &engines::cutout::bg_remove::Worker::ok, this, [this, picture](const raster::Image& result) { _done(result, picture); });
    connect(worker.get(), &engines::cutout::bg_remove::Worker::fail, this,
            [this, picture](const QString& text) { _failed(text, picture); });
    return worker;
}

void BgRemovePage::_done(const raster::Image& result, uint64_t picture) {
    // Busy ends before the stale check; returning first would leave the buttons locked.
    _set_busy(false);
    // A cut-out of a picture the page no longer holds is never shown or saved.
    if (!is_current(picture)) return;
    raster::Image out = result;
    // The result is laid over an opaque white canvas of its own size: a pixel with alpha 0 comes
    // out as 255,255,255, an opaque one keeps its colour.
    if (_chk_white->isChecked())
        out = raster::alpha_composite(
            raster::Image(result.width(), result.height(), raster::Mode::RGBA, raster::Color(255, 255, 255, 255)),
            result);
    show_result(out, QStringLiteral("완료! [투명 PNG로 저장]을 누르세요."));
}

}  // namespace features::cutout
