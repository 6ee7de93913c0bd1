// Decimal numbers in the program's texts: always a full stop as the sign,
// whatever the locale the user runs, since the texts are Korean whatever it is.
#pragma once

#include <string>

namespace core::decimal {

// `v` with exactly `digits` decimals, rounded from its exact binary value to
// nearest, an exact half to even (1.25 → "1.2", 1.05 → "1.1").
std::string fixed(double v, int digits);

}  // namespace core::decimal
