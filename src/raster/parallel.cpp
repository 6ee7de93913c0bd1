#include "raster/parallel.h"

namespace raster {

namespace {
thread_local bool t_single = false;
}

bool single_threaded() { return t_single; }

SingleThreaded::SingleThreaded(bool on) : _was(t_single) { t_single = _was || on; }

SingleThreaded::~SingleThreaded() { t_single = _was; }

}  // namespace raster
