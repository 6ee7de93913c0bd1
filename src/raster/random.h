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

// A source of draws for the functions that let a caller make their random
// choices reproducible. `shared()` draws from the process-wide generator above;
// a `Seeded` source repeats its draws for equal seeds.
class Source {
public:
    virtual ~Source() = default;
    virtual double uniform(double a, double b) = 0;     // a real in [a, b)
    virtual int64_t randint(int64_t a, int64_t b) = 0;  // an integer in [a, b], both ends included
};

// The process-wide generator as a Source; safe to draw from on several threads.
Source& shared();

// A generator of its own with a fixed seed. One object is for one thread.
class Seeded : public Source {
public:
    explicit Seeded(uint64_t seed) : _gen(seed) {}
    double uniform(double a, double b) override;
    int64_t randint(int64_t a, int64_t b) override;

private:
    std::mt19937_64 _gen;
};

}  // namespace raster::random
