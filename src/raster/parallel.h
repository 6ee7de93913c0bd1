// The one place where the raster layer's pixel loops (and the engines' loops
// built like them) spread over the machine's cores, and the switch that keeps
// them on the calling thread.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cstddef>
#include <functional>
#include <utility>

namespace raster {

// Whether loops started on this thread run on it alone.
bool single_threaded();

// While one of these lives, every parallel_for started on this thread runs
// its whole range on this thread. Meant for a job that runs beside many
// others, each of which would otherwise ask for every core. Scopes nest.
// (OpenCV's own functions are not affected: its thread count is
// process-wide, and OpenCV already runs a region serially while another
// thread is inside one.)
class SingleThreaded {
public:
    explicit SingleThreaded(bool on = true);
    ~SingleThreaded();
    SingleThreaded(const SingleThreaded&) = delete;
    SingleThreaded& operator=(const SingleThreaded&) = delete;

private:
    bool _was;
};

// cv::parallel_for_ over `range` in about `stripes` pieces, or body(range)
// here when this thread is single-threaded.
template <class Body>
void parallel_for(const cv::Range& range, Body&& body, double stripes = -1.) {
    if (single_threaded() || range.end - range.start < 2) {
        body(range);
        return;
    }
    cv::parallel_for_(
        range, [&](const cv::Range& r) { body(r); }, stripes);
}

// Runs body(i) for every i in [0, n), each i a task of its own, on the
// machine's cores (as many at once as OpenCV's thread count allows). Unlike
// parallel_for, the tasks of calls from several threads run side by side:
// this is for jobs of uneven length that work on other threads must not hold
// up. Runs on this thread alone while single_threaded(). A failure is
// rethrown once the tasks started have ended.
void parallel_tasks(size_t n, const std::function<void(size_t)>& body);

}  // namespace raster
