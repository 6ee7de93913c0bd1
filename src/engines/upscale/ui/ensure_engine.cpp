#include "engines/upscale/ui/ensure_engine.h"

#include "widgets/asset_download.h"

namespace engines::upscale {

void ensure_engine(QWidget* parent, std::function<void(const std::optional<std::filesystem::path>& exe)> done,
                   const EngineSource& src) {
    if (auto exe = engine_in_cache(src)) return done(exe);
    // Without an address, or without a digest to check the download by, nothing is fetched.
    if (src.archive.url.empty() || (src.archive.sha256.empty() && src.exe_sha256.empty())) return done(std::nullopt);
    widgets::asset_download::ensure_asset(parent, src.archive, "AI 고화질 업스케일 엔진 (약 33MB)",
                                          [src, done = std::move(done)](const std::optional<std::filesystem::path>& folder) {
                                              done(folder ? engine_in(*folder, src) : std::nullopt);
                                          });
}

}  // namespace engines::upscale
