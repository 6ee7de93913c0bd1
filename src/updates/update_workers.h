// The two worker threads of the update path: one manifest check, and one
// installer download. Both run on the common job base; their owners stop
// them when they go, never waiting, and keep_alive holds a stopped one until
// it has ended.
#pragma once

#include "core/jobs.h"
#include "updates/updater.h"
#include "version.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <filesystem>
#include <string>

Q_DECLARE_METATYPE(nlohmann::json)

namespace updates {

// One check of the feed; emits `found` at most once, with a verified manifest
// of a version newer than the running one.
class UpdateChecker : public core::jobs::Job {
    Q_OBJECT
public:
    explicit UpdateChecker(std::string url = MANIFEST_URL(), updates::verify::Trust trust = {},
                           std::string local = version::APP_VERSION);
    // Cancels the job and aborts a request in flight.
    void stop();

signals:
    void found(const nlohmann::json& info);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    std::string _url, _local;
    updates::verify::Trust _trust;
};

// Downloads the installer at `url` into a new private folder. Emits
// `progress` (whole percentages, only when the length is announced) and then
// exactly one `done`: the installer's path, or the empty text on failure.
// The folder is the worker's until `keep` hands it on: a failed download
// removes it at once, and a finished one that nobody kept goes with the
// worker, so no installer is left in the temporary folder that nothing will
// install.
class DownloadWorker : public core::jobs::Job {
    Q_OBJECT
public:
    explicit DownloadWorker(std::string url);
    ~DownloadWorker() override;
    void stop();
    // The downloaded installer and its folder now belong to the caller.
    void keep();

signals:
    void progress(int percent);
    void done(const QString& path);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    std::string _url;
    std::filesystem::path _dir;  // written by the work, read once it has ended
    std::atomic<bool> _kept{false};
};

}  // namespace updates
