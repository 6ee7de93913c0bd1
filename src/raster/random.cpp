#include "raster/random.h"

#include <mutex>

namespace raster::random {

namespace {
std::mutex g_lock;
std::mt19937_64& engine() {
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}
}  // namespace

double normal(double mean, double stddev) {
    std::lock_guard lk(g_lock);
    return std::normal_distribution<double>(mean, stddev)(engine());
}

void normal_fill(float* out, int64_t n, double mean, double stddev) {
    std::lock_guard lk(g_lock);
    std::normal_distribution<double> d(mean, stddev);
    for (int64_t i = 0; i < n; ++i) out[i] = float(d(engine()));
}

double uniform(double a, double b) {
    std::lock_guard lk(g_lock);
    return std::uniform_real_distribution<double>(a, b)(engine());
}

int64_t uniform_int(int64_t a, int64_t b) {
    std::lock_guard lk(g_lock);
    return std::uniform_int_distribution<int64_t>(a, b)(engine());
}

}  // namespace raster::random
