// Opening web addresses in the user's browser. Only "http" and "https"
// addresses with a host are ever handed on: every link of the program is one
// of those, and nothing else (a local file, a custom scheme) may slip through
// a link into the desktop's URL opener.
#pragma once

#include <QString>
#include <QUrl>

#include <string_view>

namespace core::weblink {

// Whether an address (UTF-8) holds a control character: C0 (U+0000 to
// U+001F), DEL (U+007F) or C1 (U+0080 to U+009F). Every address taken from a
// document the program reads (an update manifest, the advertisement
// catalogue, the challenge page) is refused when it holds one: a line break or
// a NUL would reach the request, the browser or a log as it stands, and
// nothing the maker publishes needs one.
bool has_control_character(std::string_view address);

// Whether `url` is an absolute http or https address with a host.
bool is_web_url(const QUrl& url);

// Opens `url` in the default web browser when it is a web address; the
// browser's answer is not examined. Returns whether it was handed on.
bool open_url(const QString& url);

}  // namespace core::weblink
