// Finds the upscaling engine, fetching it on first use.
#pragma once

#include "engines/upscale/upscale.h"

#include <filesystem>
#include <optional>

class QWidget;

namespace engines::upscale {

// The engine program: from the cache when it is there and passes its check,
// else downloaded behind the progress dialog over `parent` (only where the
// build has a download address). None when it cannot be had. GUI thread only.
std::optional<std::filesystem::path> ensure_engine(QWidget* parent, const EngineSource& src = default_engine());

}  // namespace engines::upscale
