/*
 * Checks how loops and task lists are spread over threads, and how a scoped object keeps them on
 * the calling thread. Thread ids gathered inside the work show where it ran, and a resize done
 * both ways shows that the pixels agree. The task tests use a condition variable to prove that two
 * lists overlap in time, then check that an exception from a task reaches the caller.
 */
#include "raster/parallel.h"

#include "raster/resample.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// The threads that ran pieces of a large loop started here.
std::set<std::thread::id> threads_of_loop() {
    std::mutex m;
    std::set<std::thread::id> ids;
    // The sleep comes before the lock, so pieces can overlap and other threads have time to pick
    // some up; the lock is needed because std::set does not allow concurrent inserts.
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
        // The flag starts true, so the check passes only if the new thread really read false; join
        // makes the result visible here.
        std::thread([&] { other = raster::single_threaded(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(raster::single_threaded());
}

TEST(SingleThreaded, GivesTheSamePixels) {
    const raster::Image src = testutil::noise_image(900, 700);
    const raster::Image spread = raster::resize(src, 333, 257, raster::Filter::Lanczos);
    // Declared after the first resize, so only the second one runs under it.
    raster::SingleThreaded solo;
    const raster::Image home = raster::resize(src, 333, 257, raster::Filter::Lanczos);
    EXPECT_EQ(testutil::max_channel_diff(spread, home), 0);
}

// Two threads' task lists run side by side: while one's tasks hold two
// threads, the other's two tasks still meet (each waits for the other to
// start), which a loop run on its calling thread alone could never do.
TEST(ParallelTasks, RunBesideAnotherThreadsTasks) {
    if (cv::getNumThreads() < 4) GTEST_SKIP() << "needs four threads";
    std::mutex m;
    std::condition_variable cv;
    int holding = 0, met = 0;
    bool release = false;
    // The predicate is tested under the lock before sleeping, so a notify sent earlier is not
    // missed. After 60 seconds the result is false instead of a hang.
    const auto wait_for = [&](auto&& done) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), done);
    };
    std::thread first([&] {
        raster::parallel_tasks(2, [&](size_t) {
            {
                std::lock_guard lock(m);
                ++holding;
            }
            cv.notify_all();
            wait_for([&] { return release; });
        });
    });
    ASSERT_TRUE(wait_for([&] { return holding == 2; }));
    bool both = true;
    raster::parallel_tasks(2, [&](size_t) {
        {
            std::lock_guard lock(m);
            ++met;
        }
        cv.notify_all();
        // The first task to arrive sees met at 1 and blocks until the second raises it to 2. Run
        // one after the other, the first would time out and clear the flag.
        if (!wait_for([&] { return met == 2; })) both = false;
    });
    {
        // Released only after the second list has returned, so the first list's two tasks stay
        // blocked throughout; join would otherwise wait for their timeout.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    first.join();
    EXPECT_TRUE(both);
}

TEST(ParallelTasks, StayHomeWhenSingleThreadedAndPassOnAFailure) {
    {
        raster::SingleThreaded solo;
        std::set<std::thread::id> ids;
        // The set has no lock because these tasks are expected to run on this thread alone.
        raster::parallel_tasks(16, [&](size_t) { ids.insert(std::this_thread::get_id()); });
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    std::atomic<int> ran{0};
    EXPECT_THROW(raster::parallel_tasks(8,
                                        [&](size_t i) {
                                            ++ran;
                                            if (i == 3) throw std::runtime_error("task failed");
                                        }),
                 std::runtime_error);
    // How many tasks run around the failure is left open; only task 3 must have started, since it
    // throws.
    EXPECT_GE(ran.load(), 1);
}

}  // namespace
