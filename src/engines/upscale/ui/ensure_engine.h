// Finds the upscaling engine, fetching it on first use.
#pragma once

#include "engines/upscale/upscale.h"

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace engines::upscale {

// Calls `done` with the engine program: from the cache when it is there and
// passes its check (at once), else once it was downloaded behind the
// progress dialog over `parent` (only where the build has a download
// address). None when it cannot be had. When `parent` goes during the
// download, `done` is not called. GUI thread only.
void ensure_engine(QWidget* parent, std::function<void(const std::optional<std::filesystem::path>& exe)> done,
                   const EngineSource& src = default_engine());

}  // namespace engines::upscale
