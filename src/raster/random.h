// The process-wide random source. It is never seeded from a fixed value, so
// grain and random crops differ between runs; all draws go through one lock so
// worker threads may draw at the same time. Tests that need fixed draws pass
// their own generator to the functions that accept one.
#pragma once

#include <cstdint>
#include <random>

namespace raster::random {

// One sample of the normal distribution N(mean, stddev).
double normal(double mean = 0.0, double stddev = 1.0);
// Fills `out[0..n)` with samples of N(mean, stddev) under one lock (std::invalid_argument
// for a negative stddev).
void normal_fill(float* out, int64_t n, double mean = 0.0, double stddev = 1.0);
// A uniform real in [a, b).
double uniform(double a, double b);
// A uniform integer in [a, b].
int64_t uniform_int(int64_t a, int64_t b);

}  // namespace raster::random
