// Long work off the GUI thread: one base for every worker and the registry
// that keeps a running worker alive. A job that runs beside many others keeps
// its pixel loops on its own thread with raster::SingleThreaded
// (raster/parallel.h).
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <memory>

namespace core::jobs {

// What the work polls to learn that it should stop: set by Job::cancel() or
// by QThread::requestInterruption() on the job. Cheap; any thread.
class StopToken {
public:
    explicit StopToken(const std::atomic<bool>& flag, const QThread& thread) : _flag(&flag), _thread(&thread) {}
    bool stop_requested() const { return _flag->load() || _thread->isInterruptionRequested(); }
    explicit operator bool() const { return stop_requested(); }

private:
    const std::atomic<bool>* _flag;
    const QThread* _thread;
};

// A worker thread running one piece of long work. Subclasses write work();
// the base guarantees that exactly one of completed or failed is emitted per
// run, after the last `step`, even when work() throws: failed then carries
// the exception's message (a shortage of memory says so). A worker's own
// signals are adapters a subclass connects to these in its constructor.
// Signals come from the worker thread: connect with the receiver as context.
// Create it without a Qt parent and hold it with keep_alive until it has
// finished.
class Job : public QThread {
    Q_OBJECT
public:
    // Asks the work to stop at its next poll; completed or failed still come
    // once. Safe from any thread, before or during the run.
    void cancel();
    // Whether cancel() or requestInterruption() asked the work to stop.
    bool stop_requested() const { return stop_token().stop_requested(); }
    StopToken stop_token() const { return StopToken(_stop, *this); }

signals:
    // `done` of `total` units are done; `text` says what runs now (may be empty).
    void step(int done, int total, const QString& text);
    void completed();
    void failed(const QString& message);

protected:
    // The work itself, on the worker thread. Throwing ends it as failed.
    virtual void work(const StopToken& stop) = 0;
    // Emits step; for work() to call.
    void report(int done, int total, const QString& text = {});

private:
    void run() final;
    std::atomic<bool> _stop{false};
};

// Holds `worker` until it emits finished, so that destroying the page that
// started it never destroys a running thread. The worker must have no Qt
// parent; it is deleted when the last holder lets go. Returns `worker`. Call
// on the thread that runs the application's event loop.
std::shared_ptr<QThread> keep_alive(std::shared_ptr<QThread> worker);

template <class Worker>
std::shared_ptr<Worker> keep_alive(std::shared_ptr<Worker> worker) {
    keep_alive(std::static_pointer_cast<QThread>(worker));
    return worker;
}

// How many workers the registry holds now.
std::size_t alive_count();

}  // namespace core::jobs
