// Where the shipped files are: the folders "assets" and "tools" lie beside the
// executable in the packaged program, in the installed data folder
// (share/tolvi-pindo beside bin/) of an installed one, whichever configuration
// was installed, and in the project root in a development run from the source
// tree.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace core::resources {

// Whether this is the packaged program (the release build marks every unit).
bool is_frozen();

// Whether this is a development run from the source tree (neither packaged
// nor installed): only then do the project's set-up scripts and build
// settings exist for the user, and only then are they named.
bool from_source_tree();

// The absolute path of the resource `rel` ("assets/icon.png"; forward slashes
// are fine): the base folder (detail::base_folder), the platform's separator,
// then `rel` unchanged. Only whether a folder holds "assets" is looked at.
QString resource_path(const QString& rel);

// The data folder an installed program whose executable is in `exe_dir`
// keeps its shipped files in (the install rules put them there).
QString installed_data_dir(const QString& exe_dir);

// The file window_icon takes the icon from; empty when there is none.
QString window_icon_file();

// The application icon: "Tolvi-Pindo.ico", else "icon.png", from the assets
// folder; an empty icon when neither is a regular file. Looks at the disk on
// every call.
QIcon window_icon();

// The icon found in the folder `assets_dir` by the rule of window_icon.
QIcon icon_from(const QString& assets_dir);

// Installs Qt's own Korean translation (qtbase_ko) on the running
// application, whatever the desktop's language: the standard buttons and the
// file, colour and print dialogs then speak Korean like the rest of the
// program. Looked for in Qt's translations folder, then in "translations"
// among the resources. Whether it was found and installed.
bool install_qt_korean();

namespace detail {

// The base folder of the resources for an executable in `exe_dir`: the first
// of `exe_dir` and installed_data_dir(exe_dir) that holds a folder "assets";
// else `exe_dir` for a packaged build and `source_root` for a development one.
QString base_folder(const QString& exe_dir, bool packaged, const QString& source_root);

}  // namespace detail

}  // namespace core::resources
