/*
 * Keeps one process-wide flag, on at start, that any thread may read or set.
 */
#include "toolkit/cv_switch.h"

#include <atomic>

namespace toolkit {

namespace {
std::atomic<bool> g_opencv{true};
}

bool opencv_enabled() { return g_opencv.load(std::memory_order_relaxed); }
void set_opencv_enabled(bool on) { g_opencv.store(on, std::memory_order_relaxed); }

ScopedOpenCvDisabled::ScopedOpenCvDisabled() : _previous(opencv_enabled()) { set_opencv_enabled(false); }
// Restores the saved value rather than true, so an inner scope's end leaves an outer one off.
ScopedOpenCvDisabled::~ScopedOpenCvDisabled() { set_opencv_enabled(_previous); }

}  // namespace toolkit
