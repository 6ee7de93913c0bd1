// Work over a list whose results are used in list order, run ahead on the
// machine's cores within a memory budget: converters on the jobs pool, one a core, take
// the items in list order, each admitted only when the items within reach of
// the consumer (running, or done and waiting where their results' size is
// given) leave room for its estimated size in the budget (or nothing else
// runs), and leave their results for the consumer, which takes them in order.
// The cores go to whole items first: while the items in flight take every
// core, each keeps its pixel loops to its own thread; while the budget holds
// fewer items than there are cores, the spare cores go to the loops.
#pragma once

#include "core/jobs.h"
#include "raster/parallel.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace core::jobs {

// `convert(i)` makes item i's result on a converter thread; `estimate(i)` is
// the memory it holds at its peak; `kept(result)`, when given, what a result
// holds while it waits for the consumer, counted in the budget until taken.
// `reach`: how many items past the one the consumer waits for may be
// converted already.
template <class Result>
class Ahead {
public:
    using Convert = std::function<Result(int)>;
    using Estimate = std::function<int64_t(int)>;
    using Kept = std::function<int64_t(const Result&)>;

    Ahead(int count, int threads, int reach, int64_t budget, Convert convert, Estimate estimate, Kept kept = {})
        : _count(count),
          _reach(reach),
          _budget(budget),
          _convert(std::move(convert)),
          _estimate(std::move(estimate)),
          _kept(std::move(kept)) {
        _slots.resize(size_t(count));
        _cores = threads;
        threads = std::min(count, threads);
        std::lock_guard lock(_m);
        for (int t = 0; t < threads; ++t) {
            // No pool thread to spare: fewer run ahead, or the consumer converts.
            if (!core::jobs::pool().tryStart([this] { converter(); })) break;
            ++_converters;
        }
        _live = _converters;
    }
    // Waits for the converters to leave; the consumer is a worker, never the GUI thread.
    ~Ahead() {
        std::unique_lock lock(_m);
        _quit = true;
        _cv.notify_all();
        _cv.wait(lock, [&] { return _live == 0; });
    }

    // The result of item `i`, waited for; rethrows its failure. Marks every
    // item before `i` as used.
    Result take(int i) {
        std::unique_lock lock(_m);
        _written = i;
        _cv.notify_all();
        if (_converters == 0) {
            lock.unlock();
            return _convert(i);
        }
        _cv.wait(lock, [&] { return _slots[size_t(i)].ready; });
        Slot slot = std::move(_slots[size_t(i)]);
        if (slot.kept_bytes > 0) {
            _in_use -= slot.kept_bytes;
            _cv.notify_all();
        }
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

    // Whether the next item in line waits for room in the budget now (what
    // the tests of the admission wait for).
    int held_for_room() {
        std::lock_guard lock(_m);
        return _held;
    }

private:
    struct Slot {
        Result result;
        std::exception_ptr error;
        int64_t kept_bytes = 0;  // counted in the budget until the consumer takes it
        bool ready = false;
    };

    void converter() {
        std::unique_lock lock(_m);
        convert_items(lock);
        --_live;
        _cv.notify_all();
    }

    void convert_items(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            _cv.wait(lock, [&] { return _quit || _next >= _count || _next < _written + _reach; });
            if (_quit || _next >= _count) return;
            const int i = _next++;
            lock.unlock();
            const int64_t need = _estimate(i);
            lock.lock();
            // Admission keeps list order, so a large item is never passed over for ever.
            const auto may_start = [&] { return _quit || (_admit == i && (_running == 0 || _in_use + need <= _budget)); };
            while (!may_start()) {
                // Counted while its turn has come and only the budget holds it back.
                const int for_room = _admit == i ? 1 : 0;
                _held += for_room;
                _cv.wait(lock);
                _held -= for_room;
            }
            if (_quit) return;
            ++_admit;
            ++_running;
            _in_use += need;
            // Whether the items in flight leave cores for this one's loops.
            const bool spare_cores = _running < _cores;
            _cv.notify_all();
            lock.unlock();
            Slot done;
            try {
                raster::SingleThreaded solo(!spare_cores);
                done.result = _convert(i);
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            if (_kept && !done.error) done.kept_bytes = _kept(done.result);
            lock.lock();
            --_running;
            _in_use += done.kept_bytes - need;
            _slots[size_t(i)] = std::move(done);
            _cv.notify_all();
        }
    }

    const int _count;
    const int _reach;
    const int64_t _budget;
    const Convert _convert;
    const Estimate _estimate;
    const Kept _kept;
    std::vector<Slot> _slots;
    std::mutex _m;
    std::condition_variable _cv;
    int _next = 0;        // the next item a converter takes
    int _admit = 0;       // the next item allowed to start
    int _written = 0;     // items the consumer is done with
    int _running = 0;     // conversions running now
    int64_t _in_use = 0;  // their estimated bytes and the results waiting to be taken
    int _held = 0;        // the item in line, while the budget holds it back
    bool _quit = false;
    int _cores = 0;       // the cores the work may use
    int _converters = 0;  // converters started
    int _live = 0;        // converters not yet gone
};

}  // namespace core::jobs
