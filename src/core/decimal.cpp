#include "core/decimal.h"

#include <charconv>

namespace core::decimal {

std::string fixed(double v, int digits) {
    // to_chars never reads the locale; 400 places hold any double in fixed form.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    if (r.ec != std::errc()) return {};
    return std::string(buf, r.ptr);
}

}  // namespace core::decimal
