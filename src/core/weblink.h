// Opening web addresses in the user's browser. Only "http" and "https"
// addresses with a host are ever handed on: every link of the program is one
// of those, and nothing else (a local file, a custom scheme) may slip through
// a link into the desktop's URL opener.
#pragma once

#include <QString>
#include <QUrl>

namespace core::weblink {

// Whether `url` is an absolute http or https address with a host.
bool is_web_url(const QUrl& url);

// Opens `url` in the default web browser when it is a web address; the
// browser's answer is not examined. Returns whether it was handed on.
bool open_url(const QString& url);

}  // namespace core::weblink
