/*
 * Decides whether an enlargement is small enough, fingerprints pictures, and turns the outcome of
 * an AI run into a setting and a Korean status line. The functions keep no state: the caller
 * passes in the stored setting and the run's result, and saves or shows what comes back.
 */
#include "features/editor/upscale_flow.h"

#include "core/assets.h"
#include "core/paths.h"
#include "engines/upscale/upscale.h"

#include <QCryptographicHash>

namespace features::editor {

bool upscale_fits(int width, int height, int factor) {
    // Widened to 64 bits before multiplying, since 30000 x 20000 at factor 4 is 9.6 billion pixels
    // and would overflow an int. The limit itself is allowed: 4000 x 3000 doubled gives 48 million
    // and fits.
    return (int64_t(width) * factor) * (int64_t(height) * factor) <= MAX_UPSCALE_PIXELS;
}

ImageSig detail::img_sig(const raster::Image& img) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const int mode = int(img.mode());
    // The mode goes in first, so equal bytes under different modes give different digests.
    h.addData(QByteArrayView(reinterpret_cast<const char*>(&mode), sizeof mode));
    // Hashing row by row over width x channels bytes keeps anything a row might hold beyond its
    // pixels out of the digest.
    const qsizetype row_bytes = qsizetype(img.width()) * img.channels();
    for (int y = 0; y < img.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(img.row(y)), row_bytes));
    return {img.width(), img.height(), h.result()};
}

std::optional<bool> gpu_ok_after(std::optional<bool> stored, const std::string& method, bool tried_gpu,
                                 bool gpu_failed) {
    // An empty result means "write nothing", not "unknown". A stored false followed by a good GPU
    // run returns true; a stored true returns nothing, as it already holds.
    if (method == "gpu") return stored == true || gpu_failed ? std::nullopt : std::optional<bool>(true);
    if (tried_gpu) return stored == false ? std::nullopt : std::optional<bool>(false);
    return std::nullopt;
}

namespace {

QString engine_exe() { return QString::fromStdString(engines::upscale::default_engine().exe); }

// The folder the engine's program goes in, as the user reads it.
QString engine_folder() {
    return QString::fromStdString(
        core::paths::to_utf8(core::assets::target_of(engines::upscale::default_engine().archive)));
}

}  // namespace

QString engine_setup_hint(bool from_source) {
    if (from_source)
        return QStringLiteral("AI 엔진은 설치 스크립트(bash %1)로 받을 수 있어요.").arg(QLatin1String(ENGINE_SETUP_SCRIPT));
    return QStringLiteral("AI 엔진(%1)을 %2 폴더에 넣으면 쓸 수 있어요.").arg(engine_exe(), engine_folder());
}

QString ai_done_text(const std::string& method, EngineLack lack, bool from_source) {
    // Tested first, so `lack` is ignored once the engine delivered. Any other method falls through
    // to the cause, and EngineLack::None ends at the last message.
    if (method == "gpu") return QStringLiteral("AI 고화질 업스케일 완료! 저장하거나 계속 편집하세요.");
    if (lack == EngineLack::Missing)
        return QStringLiteral("업스케일 완료! (AI 엔진이 설치되어 있지 않아 빠른 선명 방식으로 처리했어요. ") +
               engine_setup_hint(from_source) + QStringLiteral(")");
    if (lack == EngineLack::Unexpected) {
        const QString fix = from_source ? QStringLiteral("AI 엔진은 설치 스크립트(bash %1)로 다시 받을 수 있어요.")
                                              .arg(QLatin1String(ENGINE_SETUP_SCRIPT))
                                        : QStringLiteral("올바른 AI 엔진 파일로 바꾸면 쓸 수 있어요.");
        return QStringLiteral(
                   "업스케일 완료! (%1 폴더의 AI 엔진(%2)이 예상한 파일이 아니어서 빠른 선명 방식으로 "
                   "처리했어요. %3)")
            .arg(engine_folder(), engine_exe(), fix);
    }
    return QStringLiteral("업스케일 완료! (이 PC는 GPU가 없어 빠른 선명 방식으로 처리했어요.)");
}

}  // namespace features::editor
