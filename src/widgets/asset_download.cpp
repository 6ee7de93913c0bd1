#include "widgets/asset_download.h"

#include "core/jobs.h"
#include "widgets/qt_helpers.h"

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <memory>
#include <stdexcept>

namespace widgets::asset_download {

QString model_label(const QString& name, int megabytes) { return name + QStringLiteral(" (약 %1MB)").arg(megabytes); }

namespace {

// The check of the cache, the download and the unpacking, off the GUI thread.
// Its first step says that a download begins; what it found is read after
// finished.
class AssetJob : public core::jobs::Job {
public:
    enum class Failure { None, NotInstalled, Fetch, Unpack };

    explicit AssetJob(core::assets::Asset asset) : _asset(std::move(asset)) {}

    const std::filesystem::path& path() const { return _path; }
    Failure failure() const { return _failure; }
    // The exception an unpacking threw, for the failure box's sentence.
    std::exception_ptr unpack_error() const { return _unpack_error; }
    const core::assets::Asset& asset() const { return _asset; }

protected:
    void work(const core::jobs::StopToken& stop) override {
        // Checking a cached model reads all of it: that is long work too.
        if (auto hit = cached(_asset)) {
            _path = *hit;
            return;
        }
        // A build without an address has nothing to download: no request is made.
        if (_asset.url.empty()) {
            _failure = Failure::NotInstalled;
            throw std::runtime_error("not installed");
        }
        report(0, 100);
        const core::assets::FetchResult r = fetch(
            _asset, [this](int percent) { report(percent, 100); }, stop);
        // A failure after "취소" is the cancel itself: the base reports it as cancelled.
        if (stop.stop_requested() || r.cancelled) throw std::runtime_error("cancelled");
        if (!r.err.empty() || r.path.empty()) {
            _failure = Failure::Fetch;
            throw std::runtime_error(r.err.empty() ? "알 수 없는 오류" : r.err);
        }
        if (_asset.unzip_dir.empty()) {
            _path = r.path;
            return;
        }
        const std::filesystem::path folder = target_of(_asset);
        try {
            core::assets::unpack_zip(r.path, folder, _asset.sha256);
        } catch (...) {
            _failure = Failure::Unpack;
            _unpack_error = std::current_exception();
            throw;
        }
        _path = folder;
    }

private:
    const core::assets::Asset _asset;
    // Written before finished, read after it.
    std::filesystem::path _path;
    Failure _failure = Failure::None;
    std::exception_ptr _unpack_error;
};

// One download seen from the GUI thread: the context of the job's signals, a
// child of the caller's widget, so that a widget that goes also cancels its
// download and never hears of it.
class Download : public QObject {
public:
    Download(QWidget* parent, const core::assets::Asset& asset, const QString& label, Done done)
        : QObject(parent), _parent(parent), _label(label), _done(std::move(done)) {
        _job = std::make_shared<AssetJob>(asset);
        connect(_job.get(), &core::jobs::Job::step, this, [this](int percent, int, const QString&) { _progress(percent); });
        connect(_job.get(), &core::jobs::Job::failed, this, [this](const QString& why) { _why = why; });
        connect(_job.get(), &core::jobs::Job::finished, this, [this] { _finished(); });
        // Held after these connections: the caller's next job starts before
        // the registry lets this one go, so it never looks empty in between.
        core::jobs::keep_alive(_job);
    }
    ~Download() override {
        if (_job) _job->cancel();
    }

    void start() { _job->start(); }

private:
    void _progress(int percent) {
        if (!_dialog) _open_dialog();
        _dialog->setValue(percent);
    }

    void _open_dialog() {
        _dialog = new QProgressDialog(_label + "\n최초 1회만 받습니다. 잠시만 기다려 주세요...", "취소", 0, 100, _parent);
        _dialog->setWindowTitle("자동 다운로드");
        _dialog->setWindowModality(Qt::WindowModal);
        _dialog->setMinimumDuration(0);
        _dialog->setAutoClose(false);
        _dialog->setAutoReset(false);
        _dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog stays up until the job has ended: its end closes it.
        connect(_dialog, &QProgressDialog::canceled, this, [this] { _job->cancel(); });
        _dialog->setValue(0);
        _dialog->show();
    }

    void _finished() {
        if (_dialog) {
            disconnect(_dialog, &QProgressDialog::canceled, this, nullptr);
            _dialog->close();
        }
        const std::shared_ptr<AssetJob> job = std::move(_job);
        std::optional<std::filesystem::path> path;
        if (job->failure() == AssetJob::Failure::None && !job->stop_requested() && !job->path().empty())
            path = job->path();
        else if (!job->stop_requested())
            _warn(*job);
        // The caller may start the next step from `done`; this object has done its part.
        const Done done = std::move(_done);
        deleteLater();
        if (done) done(path);
    }

    void _warn(const AssetJob& job) {
        if (job.failure() == AssetJob::Failure::NotInstalled) {
            QMessageBox::warning(_parent, QStringLiteral("설치되지 않음"),
                                 _label + "\n\n" + QString::fromStdString(core::assets::not_installed_text(job.asset())));
            return;
        }
        if (job.failure() == AssetJob::Failure::Unpack) {
            const QString lead = _label + QStringLiteral("\n\n압축을 풀지 못했습니다.");
            try {
                std::rethrow_exception(job.unpack_error());
            } catch (const std::exception& e) {
                widgets::qt_helpers::report_failure(_parent, QStringLiteral("압축 해제 실패"), lead, e);
            } catch (...) {
                widgets::qt_helpers::report_failure(_parent, QStringLiteral("압축 해제 실패"), lead,
                                                    std::runtime_error("unknown"));
            }
            return;
        }
        QMessageBox::warning(_parent, "다운로드 실패",
                             _label + "\n\n받지 못했습니다: " + _why);
    }

    QWidget* _parent;
    const QString _label;
    Done _done;
    std::shared_ptr<AssetJob> _job;
    QPointer<QProgressDialog> _dialog;
    QString _why;
};

}  // namespace

void ensure_asset(QWidget* parent, const core::assets::Asset& asset, const QString& label, Done done) {
    auto* download = new Download(parent, asset, label, std::move(done));
    download->start();
}

}  // namespace widgets::asset_download
