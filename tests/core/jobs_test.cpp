#include "core/jobs.h"

#include <gtest/gtest.h>
#include <QSemaphore>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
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

}  // namespace
