// The one place where the raster layer's pixel loops (and the engines' loops
// built like them) spread over the machine's cores, and the switch that keeps
// them on the calling thread.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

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

}  // namespace raster
