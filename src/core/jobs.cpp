#include "core/jobs.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <map>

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

void Job::start() {
    {
        std::lock_guard lock(_m);
        if (_state != State::Idle) return;
        _state = State::Queued;
    }
    pool().start([this] { run(); });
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
    try {
        work(stop_token());
        ok = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty()) failure = QStringLiteral("알 수 없는 오류");
    } catch (...) {
        failure = QStringLiteral("알 수 없는 오류");
    }
    if (ok)
        emit completed();
    else if (stop_requested())
        emit cancelled();
    else
        emit failed(failure);
    emit finished();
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
    std::exception_ptr failure() const { return _failure; }

protected:
    void work(const StopToken& stop) override {
        try {
            _body(stop);
        } catch (...) {
            _failure = std::current_exception();
            throw;
        }
    }

private:
    std::function<void(const StopToken&)> _body;
    std::exception_ptr _failure;  // written before finished, read after it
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
