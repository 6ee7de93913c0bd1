#include "core/jobs.h"

#include "core/errors.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::jobs::Job;
using core::jobs::StopToken;

// A job whose work is the given function; records every signal in order.
class Probe : public Job {
public:
    explicit Probe(std::function<void(Probe&, const StopToken&)> body) : _body(std::move(body)) {
        connect(
            this, &Job::step, this,
            [this](int d, int t, const QString& s) {
                log("step " + std::to_string(d) + "/" + std::to_string(t) + " " + s.toStdString());
            },
            Qt::DirectConnection);
        connect(
            this, &Job::completed, this, [this] { log("completed"); }, Qt::DirectConnection);
        connect(
            this, &Job::failed, this, [this](const QString& m) { log("failed " + m.toStdString()); },
            Qt::DirectConnection);
        connect(
            this, &Job::cancelled, this, [this] { log("cancelled"); }, Qt::DirectConnection);
        connect(
            this, &Job::finished, this, [this] { log("finished"); }, Qt::DirectConnection);
    }
    using Job::report;
    std::vector<std::string> events() {
        std::lock_guard lock(_m);
        return _events;
    }
    QSemaphore started, go;

protected:
    void work(const StopToken& stop) override { _body(*this, stop); }

private:
    void log(std::string e) {
        std::lock_guard lock(_m);
        _events.push_back(std::move(e));
    }
    std::function<void(Probe&, const StopToken&)> _body;
    std::mutex _m;
    std::vector<std::string> _events;
};

std::vector<std::string> run(Probe& job) {
    job.start();
    EXPECT_TRUE(job.wait(10000));
    return job.events();
}

TEST(Job, EndsExactlyOnceAfterItsSteps) {
    struct Case {
        const char* name;
        std::function<void(Probe&, const StopToken&)> body;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"returns",
         [](Probe& p, const StopToken&) {
             p.report(0, 2, QStringLiteral("하나"));
             p.report(1, 2);
         },
         {"step 0/2 하나", "step 1/2 ", "completed", "finished"}},
        {"throws a standard exception",
         [](Probe& p, const StopToken&) {
             p.report(0, 1);
             throw std::runtime_error("cannot read a.png");
         },
         {"step 0/1 ", "failed cannot read a.png", "finished"}},
        {"throws something else", [](Probe&, const StopToken&) { throw 42; }, {"failed 알 수 없는 오류", "finished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe job(c.body);
        EXPECT_EQ(run(job), c.events);
    }
}

TEST(Job, CancelReachesTheWorkAndEndsItAsCancelled) {
    struct Case {
        const char* name;
        std::function<void(const StopToken&)> after_cancel;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // The work finished what it had: a result, not a cancel.
        {"returns", [](const StopToken&) {}, {"completed", "finished"}},
        {"throws", [](const StopToken&) { throw std::runtime_error("stopped"); }, {"cancelled", "finished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe job([&](Probe& p, const StopToken& stop) {
            EXPECT_FALSE(stop.stop_requested());
            p.started.release();
            p.go.acquire();
            EXPECT_TRUE(stop.stop_requested());
            c.after_cancel(stop);
        });
        job.start();
        job.started.acquire();
        job.cancel();
        EXPECT_TRUE(job.stop_requested());
        job.go.release();
        ASSERT_TRUE(job.wait(10000));
        EXPECT_EQ(job.events(), c.events);  // a cancelled run still ends once
    }

    // Cancelled before it starts: the work sees it at once.
    Probe early([](Probe&, const StopToken& stop) {
        if (stop.stop_requested()) throw std::runtime_error("stopped");
    });
    early.cancel();
    EXPECT_EQ(run(early), (std::vector<std::string>{"cancelled", "finished"}));
}

TEST(Job, TheStopTokenStopsAStandardWaitOfTheWork) {
    // The token is the standard one: a wait on it wakes when the job is cancelled.
    Probe job([](Probe& p, const StopToken& stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        p.started.release();
        cv.wait(lock, stop, [] { return false; });  // only a stop ends it
        throw std::runtime_error("stopped");
    });
    job.start();
    job.started.acquire();
    job.cancel();
    ASSERT_TRUE(job.wait(10000));
    EXPECT_EQ(job.events(), (std::vector<std::string>{"cancelled", "finished"}));
}

TEST(Group, ItsEndStopsAndAwaitsEveryJobAndWaitCoversJobsTheyStart) {
    std::atomic<int> ended{0};
    QSemaphore started;
    // Runs until a stop is asked for.
    const auto until_stopped = [&](const StopToken& stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        started.release();
        cv.wait(lock, stop, [] { return false; });
        ++ended;
    };
    {
        core::jobs::Group group;
        // One waits for a stop only; one starts a second job before it ends.
        group.start(until_stopped);
        group.start([&](const StopToken&) {
            group.start([&](const StopToken&) { ++ended; });
            ++ended;
            throw std::runtime_error("dropped");  // a failure stays inside the group
        });
        started.acquire();
        group.cancel();
        group.wait();
        EXPECT_EQ(ended.load(), 3);
        // The group takes new work after a wait; its end stops and awaits that too.
        group.start(until_stopped);
        started.acquire();
    }
    EXPECT_EQ(ended.load(), 4);
}

// The pool's end with jobs of each kind running, and jobs started after it:
// whether all went as it should (what did not is written to stderr).
bool shut_down_while_jobs_run() {
    bool ok = true;
    const auto check = [&](bool good, const char* what) {
        if (!good) std::fprintf(stderr, "not so: %s\n", what);
        ok = ok && good;
    };
    // Ends only on a stop; ignores the stop and ends when let go; a
    // group's job that ends on a stop.
    Probe polite([](Probe& p, const StopToken& stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        p.started.release();
        cv.wait(lock, stop, [] { return false; });
        throw std::runtime_error("stopped");
    });
    Probe stubborn([](Probe& p, const StopToken&) {
        p.started.release();
        p.go.acquire();
    });
    std::atomic<bool> group_stopped{false};
    QSemaphore group_started;
    core::jobs::Group group;
    group.start([&](const StopToken& stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        group_started.release();
        cv.wait(lock, stop, [] { return false; });
        group_stopped = true;
    });
    polite.start();
    stubborn.start();
    polite.started.acquire();
    stubborn.started.acquire();
    group_started.acquire();

    // The stubborn one outlasts a short bound; the others have ended by then.
    check(!core::jobs::shutdown(std::chrono::milliseconds(200)), "a job still running is reported");
    check(polite.isFinished(), "the polite job has ended");
    check(polite.events() == std::vector<std::string>{"cancelled", "finished"}, "it ended as cancelled");
    check(group_stopped.load(), "the group's job was stopped");
    check(stubborn.stop_requested() && stubborn.isRunning(), "the stubborn one was asked and runs on");
    // Waited for again, it is let go within the bound.
    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stubborn.go.release();
    });
    check(core::jobs::shutdown(std::chrono::seconds(20)), "the second wait sees everything end");
    let_go.join();
    check(stubborn.isFinished(), "shutdown returned after the stubborn job's end");
    check(stubborn.events() == std::vector<std::string>{"completed", "finished"}, "what it finished is its result");

    // Started afterwards: cancelled at once, the work never runs.
    bool ran = false;
    Probe late([&](Probe&, const StopToken&) { ran = true; });
    late.start();
    check(late.isFinished(), "a late job has ended when start returns");
    check(late.events() == std::vector<std::string>{"cancelled", "finished"}, "it ended as cancelled");
    std::exception_ptr failure;
    bool done = false;
    QObject context;
    core::jobs::run(
        &context, [&](const StopToken&) { ran = true; },
        [&](std::exception_ptr f) {
            done = true;
            failure = f;
        });
    check(done, "a late function's end is told at once");
    bool cancelled = false;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const core::errors::Error& e) {
        cancelled = e.kind() == core::errors::Kind::Cancelled;
    }
    check(cancelled, "as a cancel");
    group.cancel();  // whatever shutdown left of the group's own
    group.start([&](const StopToken&) { ran = true; });
    group.wait();
    check(!ran, "no late work ran");
    return ok;
}

// The pool's end is for good, so it is tried in a process of its own: running
// jobs are asked to stop and awaited within the bound; nothing starts after it.
TEST(Shutdown, StopsAndAwaitsTheRunningJobsAndStartsNoneAfter) {
    testutil::expect_in_own_process(shut_down_while_jobs_run);
}

}  // namespace
