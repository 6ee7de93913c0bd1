// The program's one error type and what the user is told about a failure.
// raster::Error carries the kind itself (the raster layer stands below core and
// cannot include it); here the program gives it its own name, tells the kind of
// any exception, and holds the one Korean sentence per kind that a message box
// shows after the page's own headline.
#pragma once

#include "raster/image.h"

#include <QString>

#include <exception>
#include <string>

namespace core::errors {

using Kind = raster::ErrorKind;
using Error = raster::Error;

// The kind of `e`: an Error's own kind; a shortage of memory (std::bad_alloc,
// OpenCV's "no memory") is Memory; an core::http::Error is Network (Cancelled when
// it was stopped, IO when its file could not be written); a std::filesystem_error or other system
// error is IO; std::invalid_argument, std::out_of_range and std::length_error
// are Input; anything else is Internal.
Kind kind_of(const std::exception& e);

// Whether `text` holds a Hangul syllable: a reason the program wrote in Korean.
bool has_hangul(const QString& text);

// One sentence in Korean for the user, for each kind.
QString user_text(Kind kind);

// user_text(kind_of(e)), or the reason itself where the program wrote it in
// Korean; an HTTP status from a server that answered is told with its text.
QString user_text(const std::exception& e);

// The failure as a developer reads it: "<type name>: <message>", the type
// name as written in the source where the compiler's name can be decoded.
std::string typed_text(const std::exception& e);

}  // namespace core::errors
