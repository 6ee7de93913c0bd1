#include "raster/random.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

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

namespace {

// Ziggurat sampler of the standard normal distribution (Marsaglia and Tsang)
// over 128 layers: almost every sample costs one draw and one comparison, which
// matters when a picture needs one sample per pixel. The layer index and the
// sample value come from separate bits of the 64-bit draw.
class Ziggurat {
public:
    Ziggurat() {
        constexpr double m1 = 2147483648.0;  // 2^31
        double dn = kR, tn = dn;
        const double vn = 9.91256303526217e-3;  // area of each layer
        const double q = vn / std::exp(-0.5 * dn * dn);
        k_[0] = uint32_t((dn / q) * m1);
        k_[1] = 0;
        w_[0] = q / m1;
        w_[127] = dn / m1;
        f_[0] = 1.0;
        f_[127] = std::exp(-0.5 * dn * dn);
        for (int i = 126; i >= 1; --i) {
            dn = std::sqrt(-2.0 * std::log(vn / dn + std::exp(-0.5 * dn * dn)));
            k_[i + 1] = uint32_t((dn / tn) * m1);
            tn = dn;
            f_[i] = std::exp(-0.5 * dn * dn);
            w_[i] = dn / m1;
        }
    }

    template <class Engine>
    double sample(Engine& gen) const {
        while (true) {
            const uint64_t bits = gen();
            const int i = int(bits >> 57);              // layer
            const int32_t h = int32_t(uint32_t(bits));  // signed position in the layer
            const uint32_t mag = h < 0 ? uint32_t(0) - uint32_t(h) : uint32_t(h);
            const double x = h * w_[i];
            if (mag < k_[i]) return x;  // inside the layer's rectangle
            if (i == 0) {               // the tail beyond kR
                double tx, ty;
                do {
                    tx = -std::log(unit(gen)) / kR;
                    ty = -std::log(unit(gen));
                } while (ty + ty < tx * tx);
                return h > 0 ? kR + tx : -kR - tx;
            }
            if (f_[i] + unit(gen) * (f_[i - 1] - f_[i]) < std::exp(-0.5 * x * x)) return x;
        }
    }

private:
    static constexpr double kR = 3.442619855899;  // start of the tail
    // A uniform real in (0, 1), never 0, from 53 random bits.
    template <class Engine>
    static double unit(Engine& gen) {
        return (double(gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    uint32_t k_[128];
    double w_[128], f_[128];
};

}  // namespace

void normal_fill(float* out, int64_t n, double mean, double stddev) {
    if (!(stddev >= 0.0)) throw std::invalid_argument("normal_fill: negative standard deviation");
    static const Ziggurat zig;
    std::lock_guard lk(g_lock);
    auto& gen = engine();
    for (int64_t i = 0; i < n; ++i) out[i] = float(mean + stddev * zig.sample(gen));
}

double uniform(double a, double b) {
    std::lock_guard lk(g_lock);
    return std::uniform_real_distribution<double>(a, b)(engine());
}

int64_t uniform_int(int64_t a, int64_t b) {
    std::lock_guard lk(g_lock);
    return std::uniform_int_distribution<int64_t>(a, b)(engine());
}

namespace {
class SharedSource final : public Source {
public:
    double uniform(double a, double b) override { return random::uniform(a, b); }
    int64_t randint(int64_t a, int64_t b) override { return uniform_int(a, b); }
};
}  // namespace

Source& shared() {
    static SharedSource source;
    return source;
}

double Seeded::uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(_gen); }
int64_t Seeded::randint(int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(_gen); }

}  // namespace raster::random
