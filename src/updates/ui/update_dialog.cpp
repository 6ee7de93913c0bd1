#include "updates/ui/update_dialog.h"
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

    notes_box = new QTextEdit;
    notes_box->setReadOnly(true);
    notes_box->setPlainText(info.contains("notes")
                                ? QString::fromStdString(updates::verify::text_field(info, "notes"))
                                : QStringLiteral("이번 업데이트의 개선 사항이 적용됩니다."));
    notes_box->setStyleSheet(
        QString("QTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:10px;padding:12px;font-size:12px;}")
            .arg(widgets::theme::SURFACE_ALT, widgets::theme::TEXT, widgets::theme::BORDER));
    lay->addWidget(notes_box, 1);

    status = new QLabel;
    status->setObjectName("Muted");
    status->setWordWrap(true);
    lay->addWidget(status);
    bar = new QProgressBar;
    bar->setStyleSheet(QString("QProgressBar{border:1px solid %1;border-radius:6px;height:16px;text-align:center;}"
                               "QProgressBar::chunk{background:%2;border-radius:5px;}")
                           .arg(widgets::theme::BORDER, widgets::theme::PRIMARY));
    lay->addWidget(bar);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    later = new QPushButton("나중에");
    later->setObjectName("Secondary");
    connect(later, &QPushButton::clicked, this, &UpdateDialog::_on_later);
    row->addWidget(later);
    now = new QPushButton;
    now->setObjectName("Primary");
    row->addWidget(now);
    lay->addLayout(row);

    if (_mode == Mode::InstallInPlace) {
        status->setText("업데이트를 다운로드하는 중입니다...");
        now->setText("지금 설치 (재시작)");
        now->setEnabled(false);
        connect(now, &QPushButton::clicked, this, &UpdateDialog::_install);
        QTimer::singleShot(0, this, &UpdateDialog::_start_download);
    } else {
        // This copy cannot replace itself: the verified address goes to the browser.
        status->setText("이 환경에서는 자동 설치를 지원하지 않습니다. 브라우저에서 설치 파일을 받아 주세요.");
        bar->hide();
        now->setText("브라우저에서 열기");
        connect(now, &QPushButton::clicked, this, &UpdateDialog::_open_in_browser);
    }
}

UpdateDialog::~UpdateDialog() {
    if (_worker) _worker->stop();
}

QLabel* UpdateDialog::_muted(const QString& t) {
    auto* l = new QLabel(t);
    l->setObjectName("Muted");
    return l;
}

void UpdateDialog::_start_download() {
    if (_worker) return;
    _worker = std::make_shared<DownloadWorker>(_url.toStdString());
    connect(_worker.get(), &DownloadWorker::progress, bar, &QProgressBar::setValue);
    connect(_worker.get(), &DownloadWorker::done, this, &UpdateDialog::_downloaded);
    core::jobs::keep_alive(_worker);
    _worker->start();
}

void UpdateDialog::_downloaded(const QString& path) {
    try {
        const auto outcome = settle_download(core::paths::to_path(path), _info);
        if (!path.isEmpty() && outcome == DownloadOutcome::Ready) {
            _path = path;
            bar->setValue(100);
            status->setText("✓ 다운로드 완료 · [지금 설치]를 누르면 업데이트됩니다.");
            now->setEnabled(true);
            now->setDefault(true);
            now->setFocus();
            return;
        }
        status->setText(outcome == DownloadOutcome::HashMismatch
                            ? "무결성 검증에 실패해 업데이트를 중단했습니다. (설치본이 변조되었을 수 있습니다.)"
                            : "다운로드에 실패했습니다. 잠시 후 다시 안내됩니다.");
        bar->hide();
        later->setText("닫기");
    } catch (...) {
    }
}

void UpdateDialog::_install() {
    if (!_path || _path->isEmpty()) return;
    try {
        _save_pending_changelog(_info);
        later->setEnabled(false);
        now->setEnabled(false);
        status->setText("설치 중... 잠시 후 재시작됩니다.");
        if (_apply_and_restart(core::paths::to_path(*_path), _info)) return;
    } catch (...) {
    }
    // The batch did not start: nothing is installing, so say so.
    status->setText("설치를 시작하지 못했습니다. 잠시 후 다시 안내됩니다.");
    later->setEnabled(true);
    later->setText("닫기");
}

void UpdateDialog::_on_later() {
    if (_path) install_later_path = _path;
    reject();
}

void UpdateDialog::_open_in_browser() {
    core::weblink::open_url(_url);
    reject();
}

}  // namespace updates
