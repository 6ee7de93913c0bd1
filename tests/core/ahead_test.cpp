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

// A result whose size is given counts in the budget of 100 until the consumer
// takes it: on two converters, item 1's result of 95 beside item 0, still
// running at 10, leaves no room for item 2 until item 1 is taken.
TEST(Ahead, CountsResultsUntilTheyAreTaken) {
    std::atomic<bool> third_started{false}, ready{false}, third_beside_first{false};
    Ahead<int>* self = nullptr;
    Ahead<int> ahead(
        3, 2, 3, 100,
        [&](int i) {
            if (i == 2) third_started = true;
            if (i == 0) {
                while (!ready) std::this_thread::yield();
                // The other converter ends item 1 and comes to item 2: it starts, or waits for room.
                while (!third_started && self->held_for_room() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                third_beside_first = third_started.load();
            }
            return i == 1 ? 95 : 0;
        },
        [](int) { return int64_t(10); }, [](const int& result) { return int64_t(result); });
    self = &ahead;
    ready = true;
    EXPECT_EQ(ahead.take(0), 0);
    EXPECT_FALSE(third_beside_first);
    EXPECT_EQ(ahead.take(1), 95);
    EXPECT_EQ(ahead.take(2), 0);
}

}  // namespace
