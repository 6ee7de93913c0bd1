// The editor's undo list: the committed picture as it was before each step,
// kept as whole steps by the program's one undo history (core/history.h).
// There is no redo and no limit on the number of steps, but the pictures kept
// together stay under a byte budget: when a push goes over it the oldest
// steps are dropped first, and the newest one is always kept, so a very large
// picture still has one undo.
#pragma once

#include "core/history.h"

#include <cstdint>

namespace features::editor {

inline constexpr int64_t UNDO_BYTES = int64_t(1536) << 20;  // 1.5 GB
inline constexpr core::history::Limits UNDO_LIMITS{.byte_budget = UNDO_BYTES, .keeps_redo = false};

}  // namespace features::editor
