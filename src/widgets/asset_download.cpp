#include "widgets/asset_download.h"

#include "widgets/qt_helpers.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>

#include <atomic>
#include <chrono>
#include <future>

namespace widgets::asset_download {

QString model_label(const QString& name, int megabytes) { return name + QStringLiteral(" (약 %1MB)").arg(megabytes); }

std::optional<std::filesystem::path> ensure_asset(QWidget* parent, const core::assets::Asset& asset, const QString& label) {
    if (auto hit = cached(asset)) return hit;
    if (asset.url.empty()) {
        QMessageBox::warning(parent, QStringLiteral("설치되지 않음"),
                             label + "\n\n" + QString::fromStdString(core::assets::not_installed_text(asset)));
        return std::nullopt;
    }

    QProgressDialog dlg(label + "\n최초 1회만 받습니다. 잠시만 기다려 주세요...", "취소", 0, 100, parent);
    dlg.setWindowTitle("자동 다운로드");
    dlg.setWindowModality(Qt::WindowModal);
    dlg.setMinimumDuration(0);
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    dlg.setValue(0);
    dlg.show();

    std::stop_source stop;
    std::atomic<int> percent{0};
    bool user_cancelled = false;
    QObject::connect(&dlg, &QProgressDialog::canceled, &dlg, [&] {
        user_cancelled = true;
        stop.request_stop();
    });
    std::future<core::assets::FetchResult> job = std::async(std::launch::async, [&asset, &percent, token = stop.get_token()] {
        return fetch(
            asset, [&percent](int p) { percent = p; }, token);
    });
    while (job.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (percent.load() != dlg.value()) dlg.setValue(percent.load());
    }
    const core::assets::FetchResult r = job.get();
    QCoreApplication::processEvents();
    const bool cancelled = user_cancelled || dlg.wasCanceled();
    QObject::disconnect(&dlg, &QProgressDialog::canceled, &dlg, nullptr);
    dlg.close();

    if (!r.err.empty() || r.path.empty()) {
        if (!cancelled) {
            const QString why = r.err.empty() ? QStringLiteral("알 수 없는 오류") : QString::fromStdString(r.err);
            QMessageBox::warning(
                parent, "다운로드 실패",
                label + "\n\n받지 못했습니다: " + why);
        }
        return std::nullopt;
    }
    if (asset.unzip_dir.empty()) return r.path;
    const std::filesystem::path folder = target_of(asset);
    try {
        core::assets::unpack_zip(r.path, folder, asset.sha256);
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(parent, QStringLiteral("압축 해제 실패"),
                                          label + QStringLiteral("\n\n압축을 풀지 못했습니다."), e);
        return std::nullopt;
    }
    return folder;
}

}  // namespace widgets::asset_download
