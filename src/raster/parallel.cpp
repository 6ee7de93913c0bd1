#include "raster/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace raster {

namespace {
thread_local bool t_single = false;
}

bool single_threaded() { return t_single; }

SingleThreaded::SingleThreaded(bool on) : _was(t_single) { t_single = _was || on; }

SingleThreaded::~SingleThreaded() { t_single = _was; }

void parallel_tasks(size_t n, const std::function<void(size_t)>& body) {
    const int threads = cv::getNumThreads();
    if (single_threaded() || n < 2 || threads <= 1) {
        for (size_t i = 0; i < n; ++i) body(i);
        return;
    }
    // An arena of its own caps this call at OpenCV's thread count; the
    // workers are the one pool every arena shares.
    tbb::task_arena arena(int(std::min<size_t>(size_t(threads), n)));
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, n, 1),
            [&](const tbb::blocked_range<size_t>& r) {
                for (size_t i = r.begin(); i != r.end(); ++i) body(i);
            },
            tbb::simple_partitioner());
    });
}

}  // namespace raster
