// Long work off the GUI thread: one base for every worker, run on one pool,
// and the registry that keeps a running worker alive. A job that runs beside
// many others keeps its pixel loops on its own thread with
// raster::SingleThreaded (raster/parallel.h).
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class QThreadPool;

namespace core::jobs {

// What the work polls to learn that it should stop. It is the standard stop
// token, so the work hands it as it is to core::http, core::assets and the
// engines that take one.
using StopToken = std::stop_token;

// One piece of long work, run on the jobs pool. Subclasses write work(); the
// base guarantees that exactly one of completed, failed or cancelled is
// emitted per run, after the last `step`, and then finished: a work that
// throws ends as failed with the exception's message (a shortage of memory
// says so), unless a stop was asked for, when it ends as cancelled. A work
// that returns ends as completed, even after a stop was asked for: what it
// finished is its result. A worker's own signals are adapters a subclass
// connects to these in its constructor. Signals come from a pool thread:
// connect with the receiver as context. Create it without a Qt parent and
// hold it with keep_alive until it has finished.
class Job : public QObject {
    Q_OBJECT
public:
    Job() = default;
    // A job dropped while it runs is asked to stop and its run is awaited,
    // so that the work never outlives its object. By then a subclass's own
    // members are gone: a subclass that may be dropped before its run ended
    // (one not held by keep_alive) cancels and waits in its own destructor.
    ~Job() override;

    // Queues the run on the pool; once per job. After shutdown the run ends
    // here, as cancelled, without its work.
    void start();
    // Asks the work to stop; a stop asked for before the run is seen at once.
    // Safe from any thread.
    void cancel();
    bool stop_requested() const { return _stop.stop_requested(); }
    StopToken stop_token() const { return _stop.get_token(); }

    // Started and not yet finished.
    bool isRunning() const;
    bool isFinished() const;
    // Waits for the end of the run (true), or until `deadline` (false). For
    // worker threads and for tests; the GUI thread waits on `finished`.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool wait(int ms) { return wait(QDeadlineTimer(ms)); }

signals:
    // `done` of `total` units are done; `text` says what runs now (may be empty).
    void step(int done, int total, const QString& text);
    void completed();
    void failed(const QString& message);
    void cancelled();
    // The last signal of a run, after the outcome.
    void finished();

protected:
    // The work itself, on a pool thread. Throwing ends it as failed, or as
    // cancelled once a stop was asked for.
    virtual void work(const StopToken& stop) = 0;
    // Emits step; for work() to call.
    void report(int done, int total, const QString& text = {});

private:
    enum class State { Idle, Queued, Running, Done };
    void run();

    std::stop_source _stop;
    mutable std::mutex _m;
    std::condition_variable _ended;
    State _state = State::Idle;
};

// What a job leaves behind: nothing of the user's, or a file of the user's
// that closing the window of the job's owner, or quitting, waits for.
enum class Writes { Nothing, UserFile };

// Runs `work` as a job and then calls `done` on the thread of `context`, with
// what the work threw (null when it returned), unless `context` has gone by
// then. The job is held until it has finished; it is returned for a caller
// that may cancel it. A job that writes a user's file has `context` as its
// owner (see keep_writing).
std::shared_ptr<Job> run(QObject* context, std::function<void(const StopToken&)> work,
                         std::function<void(std::exception_ptr failure)> done, Writes writes = Writes::Nothing);

// Jobs owned by one object that has no event loop to hear them end (a cache
// filler, a sender): each runs a function, silently; the owner's end asks
// them all to stop and waits for them, so that no work outlives what it uses.
class Group {
public:
    Group() = default;
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Runs `work` as a job of the group; what it throws is dropped.
    void start(std::function<void(const StopToken&)> work);
    // Asks every job to stop.
    void cancel();
    // Waits until every job started so far, and any that those started, has ended.
    void wait();

private:
    std::mutex _m;
    std::vector<std::shared_ptr<Job>> _jobs;
};

// The pool every job runs on. Its threads are many more than the cores: a
// job mostly waits on a network or a child process, or keeps its pixel loops
// to itself, and one job must never wait for a thread another holds.
QThreadPool& pool();

// How long shutdown waits for the work it has asked to stop.
inline constexpr std::chrono::milliseconds SHUTDOWN_WAIT{10000};

// The pool's end, which main calls once the event loop has returned and
// before the application and the libraries are torn down: work still running
// then would meet their teardown. Every job (those of a Group and those held
// by keep_alive among them) is asked to stop, and it and whatever else runs
// on the pool is awaited until `bound` has passed. From then on no work runs:
// a job that starts later, or that was queued and had not begun, ends as
// cancelled at once without running its work. Returns whether everything
// ended within the bound. Call on the thread that runs main; the closing of
// windows has already waited for the files being written.
bool shutdown(std::chrono::milliseconds bound = SHUTDOWN_WAIT);

// Holds `worker` until it emits finished, so that destroying the page that
// started it never destroys a running job. It is deleted when the last holder
// lets go. Returns `worker`. Call on the thread that runs the application's
// event loop.
std::shared_ptr<Job> keep_alive(std::shared_ptr<Job> worker);

template <class Worker>
std::shared_ptr<Worker> keep_alive(std::shared_ptr<Worker> worker) {
    keep_alive(std::static_pointer_cast<Job>(worker));
    return worker;
}

// How many workers the registry holds now.
std::size_t alive_count();

// Holds `worker` as keep_alive does and counts it, until it has finished, as
// a job that writes a user's file for `owner` (the page or dialog that
// started it; it may go first). Call before the worker starts.
std::shared_ptr<Job> keep_writing(std::shared_ptr<Job> worker, QObject* owner);

template <class Worker>
std::shared_ptr<Worker> keep_writing(std::shared_ptr<Worker> worker, QObject* owner) {
    keep_writing(std::static_pointer_cast<Job>(worker), owner);
    return worker;
}

// The jobs that write a user's file now. Lives on the GUI thread.
class Writers : public QObject {
    Q_OBJECT
public:
    // The owner of each running writer, one entry per writer; null for one
    // whose owner has gone.
    std::vector<QObject*> owners() const;

signals:
    // A writer has finished: `written` when its work completed (not when it
    // failed or was cancelled). `owner` is null when it has gone.
    void ended(QObject* owner, bool written);
};
Writers& writers();

}  // namespace core::jobs
