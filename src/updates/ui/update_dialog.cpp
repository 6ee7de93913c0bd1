/*
 * Offers a newer version and drives it from download to installation. In the install mode the
 * constructor queues the download, _downloaded has the file's digest checked and only then unlocks
 * the install button, and the user either installs at once or leaves the verified path for the
 * owner to pick up through install_later_path. In the browser mode there is no worker, and the one
 * action opens the address. _path is the pivot of the shared state: it is set only for a file that
 * passed the check, and both buttons act on that.
 */
#include "updates/ui/update_dialog.h"

#include <filesystem>
#include "core/paths.h"

#include "core/resources.h"
#include "core/weblink.h"
#include "version.h"
#include "widgets/theme.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace updates {

UpdateDialog::UpdateDialog(const Json& info, QWidget* parent, Mode mode) : QDialog(parent), _info(info), _mode(mode) {
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + " 업데이트");
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    setFixedSize(480, 440);
    _url = QString::fromStdString(updates::verify::text_field(info, "url"));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 22, 24, 20);
    lay->setSpacing(12);
    auto* heading = new QLabel("새 버전 " + QString::fromStdString(updates::verify::text_field(info, "version")) +
                               " 이 있습니다");
    heading->setObjectName("H1");
    heading->setWordWrap(true);
    lay->addWidget(heading);
    lay->addWidget(_muted("현재 버전: v" + QString::fromUtf8(version::APP_VERSION)));

    _notes_box = new QTextEdit;
    _notes_box->setObjectName(QStringLiteral("notes"));
    _notes_box->setReadOnly(true);
    // The stock sentence stands in only for a missing member; a member that is not a string shows
    // as an empty box, because text_field returns an empty text for it.
    _notes_box->setPlainText(info.contains("notes")
                                ? QString::fromStdString(updates::verify::text_field(info, "notes"))
                                : QStringLiteral("이번 업데이트의 개선 사항이 적용됩니다."));
    _notes_box->setStyleSheet(
        QString("QTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:10px;padding:12px;font-size:12px;}")
            .arg(widgets::theme::SURFACE_ALT, widgets::theme::TEXT, widgets::theme::BORDER));
    lay->addWidget(_notes_box, 1);

    _status = new QLabel;
    _status->setObjectName("Muted");
    _status->setWordWrap(true);
    lay->addWidget(_status);
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("progress"));
    _bar->setStyleSheet(QString("QProgressBar{border:1px solid %1;border-radius:6px;height:16px;text-align:center;}"
                               "QProgressBar::chunk{background:%2;border-radius:5px;}")
                           .arg(widgets::theme::BORDER, widgets::theme::PRIMARY));
    lay->addWidget(_bar);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _later = new QPushButton("나중에");
    _later->setObjectName("Secondary");
    connect(_later, &QPushButton::clicked, this, &UpdateDialog::_on_later);
    row->addWidget(_later);
    _now = new QPushButton;
    _now->setObjectName("Primary");
    row->addWidget(_now);
    lay->addLayout(row);

    if (_mode == Mode::InstallInPlace) {
        _status->setText("업데이트를 다운로드하는 중입니다...");
        _now->setText("지금 설치 (재시작)");
        _now->setEnabled(false);
        connect(_now, &QPushButton::clicked, this, &UpdateDialog::_install);
        // A zero timer fires from the event loop, so the download starts after the constructor has
        // returned.
        QTimer::singleShot(0, this, &UpdateDialog::_start_download);
    } else {
        // This copy cannot replace itself: the verified address goes to the browser.
        _status->setText("이 환경에서는 자동 설치를 지원하지 않습니다. 브라우저에서 설치 파일을 받아 주세요.");
        _bar->hide();
        _now->setText("브라우저에서 열기");
        connect(_now, &QPushButton::clicked, this, &UpdateDialog::_open_in_browser);
    }
}

QString UpdateDialog::status_text() const { return _status->text(); }

UpdateDialog::~UpdateDialog() {
    // Only asks the worker to stop. The dialog goes without waiting for the thread, whose object
    // was handed to keep_alive at the start.
    if (_worker) _worker->stop();
}

QLabel* UpdateDialog::_muted(const QString& t) {
    auto* l = new QLabel(t);
    l->setObjectName("Muted");
    return l;
}

void UpdateDialog::_start_download() {
    // One download per dialog: a second call must not replace a worker whose signals are already
    // connected.
    if (_worker) return;
    _worker = std::make_shared<DownloadWorker>(_url.toStdString());
    // Both signals are connected before start, so that even a download that fails at once still
    // reaches _downloaded.
    connect(_worker.get(), &DownloadWorker::progress, _bar, &QProgressBar::setValue);
    connect(_worker.get(), &DownloadWorker::done, this, &UpdateDialog::_downloaded);
    core::jobs::keep_alive(_worker);
    _worker->start();
}

void UpdateDialog::_downloaded(const QString& path) {
    try {
        // A failed download arrives as an empty path, which settle_download answers with Failed.
        const auto outcome = settle_download(core::paths::to_path(path), _info);
        if (!path.isEmpty() && outcome == DownloadOutcome::Ready) {
            // From here on a set _path means a verified installer; _install and _on_later rely on
            // it.
            _path = path;
            _bar->setValue(100);
            _status->setText("✓ 다운로드 완료 · [지금 설치]를 누르면 업데이트됩니다.");
            _now->setEnabled(true);
            _now->setDefault(true);
            _now->setFocus();
            return;
        }
        if (outcome == DownloadOutcome::HashMismatch) {
            // The refused installer is gone; its folder, made for it alone, goes too.
            std::error_code ec;
            std::filesystem::remove(core::paths::to_path(path).parent_path(), ec);
        }
        _status->setText(outcome == DownloadOutcome::HashMismatch
                            ? "무결성 검증에 실패해 업데이트를 중단했습니다. (설치본이 변조되었을 수 있습니다.)"
                            : "다운로드에 실패했습니다. 잠시 후 다시 안내됩니다.");
        _bar->hide();
        _later->setText("닫기");
    } catch (...) {
    }
}

void UpdateDialog::_install() {
    if (!_path || _path->isEmpty()) return;
    try {
        // Stored before the start, because a successful start quits the program; the next version
        // reads the record in take_changelog.
        detail::save_pending_changelog(_info);
        _later->setEnabled(false);
        _now->setEnabled(false);
        _status->setText("설치 중... 잠시 후 재시작됩니다.");
        if (detail::apply_and_restart(core::paths::to_path(*_path), _info)) {
            // Without this the worker's destructor would remove the folder that holds both the
            // installer and the batch.
            _worker->keep();  // the install batch runs it
            return;
        }
    } catch (...) {
    }
    // The batch did not start: nothing is installing, so say so.
    _status->setText("설치를 시작하지 못했습니다. 잠시 후 다시 안내됩니다.");
    // Only this button comes back. The install button stays disabled, so one dialog makes at most
    // one attempt.
    _later->setEnabled(true);
    _later->setText("닫기");
}

void UpdateDialog::_on_later() {
    if (_path) {
        _install_later_path = _path;
        // The folder must outlive the dialog and its worker, since the owner needs the installer
        // after both are gone.
        _worker->keep();  // installed when the program quits
    }
    reject();
}

void UpdateDialog::_open_in_browser() {
    core::weblink::open_url(_url);
    reject();
}

}  // namespace updates
