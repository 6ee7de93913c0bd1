#include "core/jobs.h"

#include "core/errors.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <map>
#include <set>

namespace core::jobs {

Job::~Job() {
    bool started = false;
    {
        std::lock_guard lock(_m);
        started = _state == State::Queued || _state == State::Running;
    }
    if (started) {
        cancel();
        wait();
    }
}

namespace {

// The jobs queued or running, and whether the pool has shut. A job leaves
// just before its run's last touch of it, for which ~Job waits, so every
// pointer here is to a live job. The lock is recursive, so that a stop
// callback run by shutdown's cancel may itself start or cancel a job.
class Running {
public:
    // Takes a job about to be queued; false once the pool has shut.
    bool add(Job* job) {
        std::lock_guard lock(_m);
        if (_shut) return false;
        _jobs.insert(job);
        return true;
    }
    void remove(Job* job) {
        std::lock_guard lock(_m);
        if (_jobs.erase(job) && _jobs.empty()) _empty.notify_all();
    }
    bool shut() {
        std::lock_guard lock(_m);
        return _shut;
    }
    // Shuts, asks every job to stop and waits for them until `deadline`.
    bool close(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(_m);
        _shut = true;
        for (Job* job : _jobs) job->cancel();
        return _empty.wait_until(lock, deadline, [&] { return _jobs.empty(); });
    }

private:
    std::recursive_mutex _m;
    std::condition_variable_any _empty;
    std::set<Job*> _jobs;
    bool _shut = false;
};

Running& running() {
    static Running* jobs = new Running;  // lives as long as the process, past every static's end
    return *jobs;
}

}  // namespace

void Job::start() {
    {
        std::lock_guard lock(_m);
        if (_state != State::Idle) return;
        _state = State::Queued;
    }
    if (running().add(this))
        pool().start([this] { run(); });
    else
        run();
}

void Job::cancel() { _stop.request_stop(); }

bool Job::isRunning() const {
    std::lock_guard lock(_m);
    return _state == State::Queued || _state == State::Running;
}

bool Job::isFinished() const {
    std::lock_guard lock(_m);
    return _state == State::Done;
}

bool Job::wait(QDeadlineTimer deadline) {
    std::unique_lock lock(_m);
    const auto ended = [&] { return _state == State::Done || _state == State::Idle; };
    while (!ended()) {
        if (deadline.isForever()) {
            _ended.wait(lock);
        } else {
            const qint64 left = deadline.remainingTime();
            if (left <= 0) return false;
            _ended.wait_for(lock, std::chrono::milliseconds(left));
        }
    }
    return true;
}

void Job::report(int done, int total, const QString& text) { emit step(done, total, text); }

void Job::run() {
    {
        std::lock_guard lock(_m);
        _state = State::Running;
    }
    QString failure;
    bool ok = false;
    if (running().shut()) {
        // No work begins once the pool has shut.
        _stop.request_stop();
    } else {
        try {
            work(stop_token());
            ok = true;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            if (failure.isEmpty()) failure = QStringLiteral("알 수 없는 오류");
        } catch (...) {
            failure = QStringLiteral("알 수 없는 오류");
        }
    }
    if (ok)
        emit completed();
    else if (stop_requested())
        emit cancelled();
    else
        emit failed(failure);
    emit finished();
    running().remove(this);
    // The last touch of the object: a holder waiting in ~Job may go on.
    std::lock_guard lock(_m);
    _state = State::Done;
    _ended.notify_all();
}

namespace {

// A job whose work is a function; what it throws is kept as it was for the
// caller, and still ends the run as failed or cancelled.
class FunctionJob : public Job {
public:
    explicit FunctionJob(std::function<void(const StopToken&)> body) : _body(std::move(body)) {}
    // A run that the pool's shutdown kept from its work was cancelled, not a success.
    std::exception_ptr failure() const {
        if (!_ran) return std::make_exception_ptr(errors::Error("the job pool has shut", errors::Kind::Cancelled));
        return _failure;
    }

protected:
    void work(const StopToken& stop) override {
        _ran = true;
        try {
            _body(stop);
        } catch (...) {
            _failure = std::current_exception();
            throw;
        }
    }

private:
    std::function<void(const StopToken&)> _body;
    // Written before finished, read after it.
    bool _ran = false;
    std::exception_ptr _failure;
};

}  // namespace

std::shared_ptr<Job> run(QObject* context, std::function<void(const StopToken&)> work,
                         std::function<void(std::exception_ptr failure)> done, Writes writes) {
    auto job = std::make_shared<FunctionJob>(std::move(work));
    FunctionJob* raw = job.get();
    QObject::connect(raw, &Job::finished, context, [raw, done = std::move(done)] { done(raw->failure()); });
    // Held after `done` is connected, so that `done` has run when the
    // registry lets the job go and tells that its writing ended.
    if (writes == Writes::UserFile)
        keep_writing(job, context);
    else
        keep_alive(job);
    job->start();
    return job;
}

Group::~Group() {
    cancel();
    wait();
}

void Group::start(std::function<void(const StopToken&)> work) {
    auto job = std::make_shared<FunctionJob>(std::move(work));
    std::lock_guard lock(_m);
    // Ended jobs leave the group as new ones come.
    std::erase_if(_jobs, [](const std::shared_ptr<Job>& j) { return j->isFinished(); });
    _jobs.push_back(job);
    job->start();
}

void Group::cancel() {
    std::lock_guard lock(_m);
    for (const auto& j : _jobs) j->cancel();
}

void Group::wait() {
    for (;;) {
        std::vector<std::shared_ptr<Job>> running;
        {
            std::lock_guard lock(_m);
            std::erase_if(_jobs, [](const std::shared_ptr<Job>& j) { return j->isFinished(); });
            running = _jobs;
        }
        if (running.empty()) return;
        for (const auto& j : running) j->wait();
    }
}

QThreadPool& pool() {
    static QThreadPool* jobs = [] {
        auto* p = new QThreadPool;  // lives as long as the process: jobs may outlast the application object
        p->setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
        return p;
    }();
    return *jobs;
}

bool shutdown(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const bool jobs_ended = running().close(deadline);
    // The pool's other tasks (the converters of core/ahead.h) and the last
    // instructions of the runs just ended.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool pool_idle = pool().waitForDone(int(std::max<std::chrono::milliseconds::rep>(0, left.count())));
    return jobs_ended && pool_idle;
}

namespace {

// The registry of running workers. It lives on the GUI thread; a worker's
// signals reach it there through queued connections, in the order they were
// emitted.
class AliveSet : public QObject {
public:
    void add(const std::shared_ptr<Job>& worker) {
        Job* key = worker.get();
        if (!_alive.emplace(key, worker).second) return;
        connect(
            key, &Job::finished, this, [this, key]() { remove(key); }, Qt::QueuedConnection);
    }
    void mark_writer(Job* key, QObject* owner) {
        if (!_alive.count(key) || _writers.count(key)) return;
        _writers.emplace(key, Writer{owner, false});
        // completed comes before finished, so the flag is set when remove reads it.
        connect(
            key, &Job::completed, this,
            [this, key]() {
                if (const auto it = _writers.find(key); it != _writers.end()) it->second.written = true;
            },
            Qt::QueuedConnection);
    }
    void remove(Job* key) {
        const auto it = _alive.find(key);
        if (it == _alive.end()) return;
        // finished is the run's last signal; dropping the last reference
        // waits in ~Job only for the few instructions after it.
        std::shared_ptr<Job> last = std::move(it->second);
        _alive.erase(it);
        const auto w = _writers.find(key);
        if (w == _writers.end()) return;
        const Writer ended = w->second;
        _writers.erase(w);
        emit writers().ended(ended.owner.data(), ended.written);
    }
    std::size_t size() const { return _alive.size(); }
    std::vector<QObject*> writer_owners() const {
        std::vector<QObject*> owners;
        for (const auto& [key, w] : _writers) owners.push_back(w.owner.data());
        return owners;
    }

private:
    struct Writer {
        QPointer<QObject> owner;
        bool written = false;
    };
    std::map<Job*, std::shared_ptr<Job>> _alive;
    std::map<Job*, Writer> _writers;
};

AliveSet& alive_set() {
    static AliveSet* set = new AliveSet;  // lives as long as the process
    return *set;
}

}  // namespace

std::shared_ptr<Job> keep_alive(std::shared_ptr<Job> worker) {
    if (worker) alive_set().add(worker);
    return worker;
}

std::size_t alive_count() { return alive_set().size(); }

std::shared_ptr<Job> keep_writing(std::shared_ptr<Job> worker, QObject* owner) {
    if (!worker) return worker;
    alive_set().add(worker);
    alive_set().mark_writer(worker.get(), owner);
    return worker;
}

std::vector<QObject*> Writers::owners() const { return alive_set().writer_owners(); }

Writers& writers() {
    static Writers* set = new Writers;  // lives as long as the process
    return *set;
}

}  // namespace core::jobs
