// The real background-removal model and a real portrait, for the tests that
// run the model: the model as scripts/fetch-isnet.sh leaves it in this user's
// asset cache, the portrait as Debian's python-matplotlib-data ships it.
#pragma once

#include "support/real_photos.h"

#include "raster/image.h"

#include <filesystem>
#include <optional>

namespace testutil {

// The model in the user's own cache when it is there and passes the cache's
// check; looked up when the test program starts, before any test moves the
// home folder.
std::optional<std::filesystem::path> real_isnet_model();

// Skips the current test, saying why, when the model is not cached.
#define PINDO_REQUIRE_REAL_ISNET()                                                                            \
    if (!testutil::real_isnet_model())                                                                        \
    GTEST_SKIP() << "the background-removal model is not in this user's cache (bash scripts/fetch-isnet.sh " \
                    "puts it there)"

// Links the real model into the current (temporary) cache under its own name.
void link_real_isnet_into_cache();

// grace_hopper() (support/real_photos.h, 512 x 600, RGB): a woman in uniform in
// front of a flag and a blue backdrop.

// Checks a person matte ("L", or the alpha of "RGBA") of grace_hopper():
// opaque over the face and the uniform, transparent over the blue backdrop.
void expect_person_matte(const raster::Image& matte);

}  // namespace testutil
