#include "toolkit/cv_switch.h"

#include <atomic>

namespace features {

namespace {
std::atomic<bool> g_opencv{true};
}

bool opencv_enabled() { return g_opencv.load(std::memory_order_relaxed); }
void set_opencv_enabled(bool on) { g_opencv.store(on, std::memory_order_relaxed); }

ScopedOpenCvDisabled::ScopedOpenCvDisabled() : previous_(opencv_enabled()) { set_opencv_enabled(false); }
ScopedOpenCvDisabled::~ScopedOpenCvDisabled() { set_opencv_enabled(previous_); }

}  // namespace features
