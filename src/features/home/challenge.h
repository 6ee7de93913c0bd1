// The maker's blogging challenge: the address of its site. The sidebar's
// challenge button and the start guide link to it.
#pragma once

#include "maker_urls.h"

namespace features::challenge {

// The challenge site's home page (an https site root without a path).
inline constexpr char CHALLENGE_URL[] = PINDO_CHALLENGE_SITE;

}  // namespace features::challenge
