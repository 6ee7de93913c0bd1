/*
 * Tests normal_fill() statistically, since its draws are not reproducible from run to run: a large
 * sample is compared with the normal distribution, and fills from several threads must differ.
 * Zero and negative deviations are covered as edge cases.
 */
#include "raster/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace raster::random;

namespace {

// Using erfc keeps precision in the lower tail, where 1 minus a value near 1 would lose digits.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

}  // namespace

TEST(Random, NormalFillFollowsTheNormalDistribution) {
    std::vector<float> v(size_t(1) << 21);
    normal_fill(v.data(), int64_t(v.size()), 3.0, 2.0);
    double sum = 0, sq = 0;
    for (float x : v) sum += x, sq += double(x) * x;
    const double n = double(v.size()), mean = sum / n;
    EXPECT_NEAR(mean, 3.0, 0.01);
    EXPECT_NEAR(std::sqrt(sq / n - mean * mean), 2.0, 0.01);
    // The share of samples below each point matches the normal CDF, tails included
    // (the sampler's tail starts 3.44 standard deviations out).
    std::sort(v.begin(), v.end());
    for (double z : {-4.0, -3.5, -3.44, -2.0, -1.0, -0.3, 0.0, 0.7, 1.5, 2.5, 3.44, 3.8}) {
        const double below = double(std::lower_bound(v.begin(), v.end(), float(3.0 + 2.0 * z)) - v.begin()) / n;
        const double want = normal_cdf(z);
        // The tolerance is five standard errors of a binomial share, about 0.0017 at z = 0 and
        // 0.00002 at z = -4.
        EXPECT_NEAR(below, want, 5 * std::sqrt(want * (1 - want) / n) + 1e-6) << "z = " << z;
    }
    EXPECT_LT(v.front(), 3.0 - 2.0 * 4.0);  // two million draws reach beyond 4 sigma
    EXPECT_GT(v.back(), 3.0 + 2.0 * 4.0);
}

TEST(Random, DrawsDifferAndConcurrentFillsAreSafe) {
    std::vector<std::vector<float>> runs(4, std::vector<float>(50000));
    std::vector<std::thread> threads;
    // Each thread writes its own vector, and runs is never resized, so the captured references
    // stay valid until the joins.
    for (auto& r : runs) threads.emplace_back([&r] { normal_fill(r.data(), int64_t(r.size())); });
    for (auto& t : threads) t.join();
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_NE(runs[i], runs[0]);
    std::vector<float> zero(10, 1.0f);
    normal_fill(zero.data(), 10, 5.0, 0.0);
    EXPECT_EQ(zero, std::vector<float>(10, 5.0f));
    EXPECT_THROW(normal_fill(zero.data(), 10, 0.0, -1.0), std::invalid_argument);
}
