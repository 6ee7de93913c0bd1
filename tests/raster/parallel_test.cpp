#include "raster/parallel.h"

#include "raster/resample.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The threads that ran pieces of a large loop started here.
std::set<std::thread::id> threads_of_loop() {
    std::mutex m;
    std::set<std::thread::id> ids;
    raster::parallel_for(
        cv::Range(0, 64),
        [&](const cv::Range&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(m);
            ids.insert(std::this_thread::get_id());
        },
        64);
    return ids;
}

TEST(SingleThreaded, KeepsThisThreadsLoopsHomeAndNoOtherThreads) {
    EXPECT_FALSE(raster::single_threaded());
    {
        raster::SingleThreaded solo;
        EXPECT_TRUE(raster::single_threaded());
        EXPECT_EQ(threads_of_loop(), std::set<std::thread::id>{std::this_thread::get_id()});
        {
            raster::SingleThreaded off(false);  // an inner scope never turns it back off
            EXPECT_TRUE(raster::single_threaded());
        }
        EXPECT_TRUE(raster::single_threaded());
        // Another thread keeps its own setting.
        bool other = true;
        std::thread([&] { other = raster::single_threaded(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(raster::single_threaded());
}

TEST(SingleThreaded, GivesTheSamePixels) {
    const raster::Image src = testutil::noise_image(900, 700);
    const raster::Image spread = raster::resize(src, 333, 257, raster::Filter::Lanczos);
    raster::SingleThreaded solo;
    const raster::Image home = raster::resize(src, 333, 257, raster::Filter::Lanczos);
    EXPECT_EQ(testutil::max_channel_diff(spread, home), 0);
}

}  // namespace
