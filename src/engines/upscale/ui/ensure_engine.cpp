#include "engines/upscale/ui/ensure_engine.h"

#include "widgets/asset_download.h"

namespace engines::upscale {

std::optional<std::filesystem::path> ensure_engine(QWidget* parent, const EngineSource& src) {
    if (auto exe = engine_in_cache(src)) return exe;
    // Without an address, or without a digest to check the download by, nothing is fetched.
    if (src.archive.url.empty() || (src.archive.sha256.empty() && src.exe_sha256.empty())) return std::nullopt;
    const auto folder = widgets::asset_download::ensure_asset(parent, src.archive, "AI 고화질 업스케일 엔진 (약 33MB)");
    if (!folder) return std::nullopt;
    return engine_in(*folder, src);
}

}  // namespace engines::upscale
