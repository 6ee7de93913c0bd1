// JPEG files that ask a decoder for far more work than their size suggests:
// many small application segments, and many scans over a large flat picture.
// Their bytes are written here, so that a picture of the pixel limit costs
// the test nothing to make.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

namespace testutil {

// `jpeg` with `count` copies of the segment `marker` holding `payload`, right
// after its start of image.
std::string with_segments(const std::string& jpeg, uint8_t marker, std::string_view payload, int count);

// A progressive JPEG of flat mid grey (every coefficient zero), `width` x
// `height`, of one component or of three (YCbCr, the luma sampled
// `luma_h` x `luma_v` times the chroma), with `scans` as its scan script.
std::string flat_progressive_jpeg(int width, int height, int components, const std::vector<jpeg_scan_info>& scans,
                                  int luma_h = 1, int luma_v = 1);

// libjpeg's own progressive script (jpeg_simple_progression) for a picture of
// `components` components: about ten scans.
std::vector<jpeg_scan_info> simple_progression(int components);

// A legal script over one component of 1 + 63 x (refinements + 1) scans: the
// DC coefficients once, then every AC coefficient on its own, first with its
// low `refinements` bits left out and then refined bit by bit.
std::vector<jpeg_scan_info> coefficient_by_coefficient(int refinements);

}  // namespace testutil
