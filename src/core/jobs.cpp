#include "core/jobs.h"

#include <QCoreApplication>

#include <exception>
#include <map>

namespace core::jobs {

void Job::cancel() {
    _stop = true;
    requestInterruption();
}

void Job::report(int done, int total, const QString& text) { emit step(done, total, text); }

void Job::run() {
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
    else
        emit failed(failure);
}

namespace {

// The registry of running workers. It lives on the GUI thread; a worker's
// finished signal reaches it there through a queued connection.
class AliveSet : public QObject {
public:
    void add(const std::shared_ptr<QThread>& worker) {
        QThread* key = worker.get();
        if (!_alive.emplace(key, worker).second) return;
        connect(
            key, &QThread::finished, this, [this, key]() { remove(key); }, Qt::QueuedConnection);
    }
    void remove(QThread* key) {
        const auto it = _alive.find(key);
        if (it == _alive.end()) return;
        // finished is emitted just before the thread ends; let it end first
        // so that dropping the last reference never destroys a running thread.
        it->second->wait();
        std::shared_ptr<QThread> last = std::move(it->second);
        _alive.erase(it);
    }
    std::size_t size() const { return _alive.size(); }

private:
    std::map<QThread*, std::shared_ptr<QThread>> _alive;
};

AliveSet& alive_set() {
    static AliveSet* set = new AliveSet;  // lives as long as the process
    return *set;
}

}  // namespace

std::shared_ptr<QThread> keep_alive(std::shared_ptr<QThread> worker) {
    if (worker) alive_set().add(worker);
    return worker;
}

std::size_t alive_count() { return alive_set().size(); }

}  // namespace core::jobs
