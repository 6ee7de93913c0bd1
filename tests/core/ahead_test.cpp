#include "core/ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using core::jobs::Ahead;

// Two items on two converters under a budget of 100: `sizes` are their
// estimates. Item 0 holds on until item 1 either runs beside it or is held
// back by the admission; item 1 does not count itself running before item 0
// has (admitted beside it, it could otherwise start and end before item 0's
// body begins). Returns whether the two ever ran at once.
bool ran_together(int64_t first, int64_t second) {
    const std::vector<int64_t> sizes = {first, second};
    std::atomic<int> running{0};
    std::atomic<bool> together{false}, second_started{false}, first_entered{false};
    Ahead<int>* self = nullptr;
    std::atomic<bool> ready{false};
    Ahead<int> ahead(
        2, 2, 2, 100,
        [&](int i) {
            // Item 0 is admitted first, so it always comes to its body.
            if (i == 1)
                while (!first_entered) std::this_thread::yield();
            if (++running > 1) together = true;
            if (i == 0) first_entered = true;
            if (i == 1) second_started = true;
            if (i == 0) {
                while (!ready) std::this_thread::yield();
                // Either outcome ends the wait: item 1 started, or it waits for room.
                while (!second_started && self->held_for_room() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --running;
            return i;
        },
        [&](int i) { return sizes[size_t(i)]; });
    self = &ahead;
    ready = true;
    EXPECT_EQ(ahead.take(0), 0);
    EXPECT_EQ(ahead.take(1), 1);
    return together;
}

// Items whose estimates fit the budget together run side by side; two that
// exceed it together run one after the other, whichever order the converters
// reach them in, and each still runs (an item larger than the whole budget
// runs alone).
TEST(Ahead, AdmitsSideBySideOnlyWhatTheBudgetHolds) {
    EXPECT_TRUE(ran_together(40, 60));
    EXPECT_FALSE(ran_together(60, 41));
    EXPECT_FALSE(ran_together(10, 100));
    EXPECT_FALSE(ran_together(300, 1));
}

}  // namespace
