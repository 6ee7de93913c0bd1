// Paths as the program passes them around. File names reach us as QString
// (widgets, Qt's dialogs), as UTF-8 (records, settings) and as
// std::filesystem::path (file access); the conversions between them live here
// only, so that Korean names survive on every system. Never build a path from
// QString::toStdString() or path::string(): on Windows those go through the
// local code page and lose every Hangul syllable.
#pragma once

#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace core::paths {

// File names are bytes on Linux and need not be UTF-8 (a folder unpacked from
// an archive made with another system's code page). Qt text carries them
// without loss: a byte that is no part of a UTF-8 character stands in the text
// as the lone surrogate U+DC00 + byte, which no decoded character ever is, so
// that to_path gives the very bytes back. Such text names the file only for
// to_path and std::filesystem (Qt's file classes would read the escape as
// U+FFFD and name another file), and a widget shows it through shown(). None of
// these conversions ever throws.

// A path text from a dialog, a drop, a URL, a setting or to_qstring as a
// file-system path.
std::filesystem::path to_path(const QString& path);
// A UTF-8 path text (a record field, a setting) as a file-system path; on
// Linux any bytes, as to_utf8 gave them.
std::filesystem::path to_path_utf8(std::string_view path);
// A file-system path as Qt text, for lists and fields that hand it back to
// to_path (escapes as above).
QString to_qstring(const std::filesystem::path& path);
// A file-system path as UTF-8, for records, settings and logs; on Linux the
// name's own bytes, which to_path_utf8 takes back.
std::string to_utf8(const std::filesystem::path& path);

// Text as a widget shows it: each escaped byte of a path text (and any other
// surrogate without its pair) as U+FFFD; all else unchanged.
QString shown(const QString& text);
QString shown(const std::filesystem::path& path);

// The local file a URL names (a drop, the clipboard's links) as path text of
// its own bytes: percent-escapes are read as bytes, so a name that is not UTF-8
// reaches its file (QUrl::toLocalFile reads them as UTF-8 and loses such
// bytes). "" for a URL that names no local file.
QString local_file(const QUrl& url);
// The file URL of a path, its bytes percent-escaped: local_file's reverse.
QUrl to_url(const std::filesystem::path& path);

// Whether a path text names a regular file, or a folder (links followed);
// false when that cannot be told.
bool is_file(const QString& path);
bool is_folder(const QString& path);

// The file name of a path text as the pages show it, whether or not the file
// exists: what follows its last "\\" or "/" on every system (a list may hold
// Windows paths written either way); without either, what follows a drive
// prefix such as "C:" (Windows only); "" for a text ending in a separator.
// To name a file after another, take the std::filesystem::path's filename().
// The text forms here keep the bytes escaped as to_qstring does: a widget
// shows the name through shown().
std::string file_name_of(std::string_view path);
QString file_name_of(const QString& path);

// The extension of a path's file name (UTF-8, ASCII letters lower-cased), from
// its last dot when some other character precedes that dot: "a.JPG" -> ".jpg",
// "a.b.png" -> ".png", "a." -> "."; "" for "noext", ".png", "..png" and a path
// ending in a separator. Folders are split by the system's rules.
std::string extension_of(const std::filesystem::path& path);

// The most bytes a file name may have on the systems the program runs on
// (255 bytes in UTF-8 there, 255 UTF-16 units on Windows, never more than its
// UTF-8 bytes).
inline constexpr size_t MAX_NAME_BYTES = 255;

// A file name of `stem` followed by `tail` (a suffix such as "_min" or "_2"
// and the extension), with the stem cut at a UTF-8 character boundary so that
// the whole name has at most MAX_NAME_BYTES bytes. Every name the program
// makes for a new file goes through here.
std::string name_within_limit(std::string_view stem, std::string_view tail);

// The folder part of a path text: what precedes its last separator, without
// the separators it ends in ("." when there is none, the separator itself for
// a file in the root).
std::string folder_of(std::string_view path);
QString folder_of(const QString& path);

// Whether file name `a` comes before `b` in the order a file manager shows a
// folder in: names by their stems first (a copy "IMG_1 (1).jpg" after its
// original "IMG_1.jpg"), then by their extensions (extension_of's rule);
// letters compared without regard to case, each run of digits as the number it
// writes ("IMG_2" < "img_10" < "IMG_0033"); names equal that way are told apart
// by fewer leading zeros first, then by their code units, so that no two
// different names ever count as equal.
bool name_order_less(const QString& a, const QString& b);

// The entries of `folder` (files and sub-folders, not entered), by file name in
// name_order_less's order: how a folder taken whole becomes a list. `ec` is set
// when the folder cannot be read; what was read before stays in the list.
std::vector<std::filesystem::path> folder_entries_by_name(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace core::paths
