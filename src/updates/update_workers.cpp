/*
 * Runs the manifest check and the installer download as jobs and reports their results as signals.
 * DownloadWorker owns its folder until keep is called, so its destructor removes an installer
 * nobody claimed.
 */
#include "updates/update_workers.h"

#include <QFile>

#include <system_error>

namespace updates {

UpdateChecker::UpdateChecker(std::string url, updates::verify::Trust trust, std::string local)
    : _url(std::move(url)), _local(std::move(local)), _trust(std::move(trust)) {
    // Qt needs the type registered to carry it in a signal queued between threads.
    qRegisterMetaType<nlohmann::json>();
}

void UpdateChecker::stop() { cancel(); }

void UpdateChecker::work(const core::jobs::StopToken& stop) {
    if (stop.stop_requested()) return;
    // The stop is tested again after the request, so a cancelled check does not announce a result.
    if (auto info = check_once(_url, _local, _trust, stop); info && !stop.stop_requested()) emit found(*info);
}

DownloadWorker::DownloadWorker(std::string url) : _url(std::move(url)) {}

DownloadWorker::~DownloadWorker() {
    if (_kept || _dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

void DownloadWorker::stop() { cancel(); }

void DownloadWorker::keep() { _kept = true; }

void DownloadWorker::work(const core::jobs::StopToken& stop) {
    QString result;
    const std::filesystem::path dir = new_private_update_dir();
    _dir = dir;
    if (dir.empty()) {
        // Never thrown: it only gives the report its error name, "OSError".
        const std::system_error e(std::make_error_code(std::errc::permission_denied));
        detail::report_update_failure("update_download_failed", &e, {{"url", _url}});
    } else {
        const std::filesystem::path dest = dir / INSTALLER_NAME;
        if (download_installer(
                _url, dest, [this](int p) { emit progress(p); }, stop))
            result = QFile::decodeName(dest.c_str());
        else {
            // A failed or cancelled download leaves nothing behind in the
            // temporary folder.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    // Sent on failure too, with an empty text, so the receiver learns that the download ended.
    emit done(result);
}

}  // namespace updates
