// First-use download of a large asset behind a window-modal progress dialog.
#pragma once

#include "core/assets.h"

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace widgets::asset_download {

// The cached file (or, for an archive, its unpacked folder) of `asset`; when
// it is missing or fails its check, downloads it while a window-modal
// progress dialog over `parent` offers "취소", unpacks an archive, and returns
// the path. When the build has no address for it, says at once that it is not
// installed and how to get it (no dialog, no request). None after a failure (the user has been warned) or a cancel (no
// message). GUI thread only; returns only when the download has stopped.
std::optional<std::filesystem::path> ensure_asset(QWidget* parent, const core::assets::Asset& asset, const QString& label);

// The label of a model asset: "<name> (약 <size>MB)".
QString model_label(const QString& name, int megabytes);

}  // namespace widgets::asset_download
