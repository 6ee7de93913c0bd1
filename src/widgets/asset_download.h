// First-use download of a large asset behind a window-modal progress dialog.
#pragma once

#include "core/assets.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace widgets::asset_download {

// What a caller is handed at the end: the path, or none after a failure (the
// user has been warned) or a cancel (nothing is said).
using Done = std::function<void(const std::optional<std::filesystem::path>& path)>;

// Finds the cached file (or, for an archive, its unpacked folder) of `asset`
// as a job; when it is missing or fails its check, downloads it while a
// window-modal progress dialog over `parent` offers "취소", unpacks an
// archive, and then calls `done` on the GUI thread with the path. Returns at
// once. When `parent` goes first, the download is cancelled and `done` is not
// called. GUI thread only.
void ensure_asset(QWidget* parent, const core::assets::Asset& asset, const QString& label, Done done);

// The label of a model asset: "<name> (약 <size>MB)".
QString model_label(const QString& name, int megabytes);

}  // namespace widgets::asset_download
