#include "raster/resample.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace raster;
using testutil::make_image;

namespace {

Image grey_ramp(int w, int h) {
    return make_image(w, h, Mode::L, [w](int x, int y) { return Color::grey(uint8_t(y * w + x)); });
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// Each filter's kernel as its formula defines it (zero outside its reach), and
// whether its negative lobes make a step overshoot.
struct Kernel {
    Filter filter;
    const char* name;
    double (*k)(double);
    bool rings;
};
const Kernel kKernels[] = {
    {Filter::Bilinear, "bilinear", [](double x) { return std::max(0.0, 1 - std::abs(x)); }, false},
    {Filter::Hamming, "hamming",
     [](double x) { return std::abs(x) < 1 ? sinc(x) * (0.54 + 0.46 * std::cos(std::numbers::pi * x)) : 0.0; }, false},
    // Keys' cubic convolution with a = -0.5.
    {Filter::Bicubic, "bicubic",
     [](double x) {
         const double a = -0.5;
         x = std::abs(x);
         if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
         if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
         return 0.0;
     },
     true},
    {Filter::Lanczos, "lanczos-3", [](double x) { return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0; }, true},
};

// Sample o of `s` resampled to m samples: the kernel centred on the output
// sample's centre in input coordinates, widened by the shrink factor, its
// weights over the input samples' centres normalised to sum 1. `alpha`, when
// given, weighs each sample's colour by its alpha (premultiplied filtering).
struct Sample {
    double colour = 0, alpha = 0;
};
// With a box [x0, x1) of the samples, the outputs cover the box and their
// kernels still reach every sample of the signal, inside the box or not.
std::vector<Sample> by_formula(const std::vector<double>& s, const std::vector<double>& alpha, int m, const Kernel& k,
                               double x0 = 0, double x1 = -1) {
    if (x1 < 0) x1 = double(s.size());
    const double scale = (x1 - x0) / m, widen = std::max(scale, 1.0);
    std::vector<Sample> out;
    for (int o = 0; o < m; ++o) {
        const double centre = x0 + (o + 0.5) * scale;
        double sum = 0, colour = 0, a = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double w = k.k((double(i) + 0.5 - centre) / widen);
            const double ai = alpha.empty() ? 1.0 : alpha[i];
            sum += w, colour += w * ai * s[i], a += w * ai;
        }
        out.push_back({a == 0 ? 0 : colour / a, a / sum});
    }
    return out;
}

// A one-dimensional signal as a row (or a column) of an image of `mode`.
Image signal_image(const std::vector<double>& s, Mode mode, bool column) {
    const int n = int(s.size());
    cv::Mat m(column ? n : 1, column ? 1 : n, mode == Mode::F ? CV_32F : CV_8U);
    for (int i = 0; i < n; ++i) {
        if (mode == Mode::F) m.at<float>(column ? i : 0, column ? 0 : i) = float(s[size_t(i)]);
        else m.at<uint8_t>(column ? i : 0, column ? 0 : i) = uint8_t(s[size_t(i)]);
    }
    return Image(m, mode);
}

double sample_of(const Image& img, int i, bool column) {
    const int y = column ? i : 0, x = column ? 0 : i;
    return img.mode() == Mode::F ? double(img.mat().at<float>(y, x)) : double(img.mat().at<uint8_t>(y, x));
}

struct Signal {
    const char* name;
    std::vector<double> s;
};
const Signal kSignals[] = {
    {"step", {50, 50, 50, 50, 50, 50, 200, 200, 200, 200, 200, 200}},
    {"impulse", {100, 100, 100, 100, 100, 250, 100, 100, 100, 100, 100, 100}},
};

}  // namespace

// Every filter on small signals, enlarged and reduced, along rows and columns,
// in the 8-bit (fixed-point) and the float path, against its kernel's formula.
TEST(Resample, FiltersFollowTheirKernelsFormulas) {
    for (const Kernel& k : kKernels)
        for (const Signal& sig : kSignals)
            for (int m : {31, 5})
                for (bool column : {false, true})
                    for (Mode mode : {Mode::L, Mode::F}) {
                        SCOPED_TRACE(std::string(k.name) + " " + sig.name + " to " + std::to_string(m) +
                                     (column ? " column " : " row ") + std::string(mode_name(mode)));
                        const std::vector<Sample> want = by_formula(sig.s, {}, m, k);
                        const Image out = resize(signal_image(sig.s, mode, column), column ? 1 : m, column ? m : 1,
                                                 k.filter);
                        double lo = 255, hi = 0;
                        for (int o = 0; o < m; ++o) {
                            const double got = sample_of(out, o, column);
                            lo = std::min(lo, got), hi = std::max(hi, got);
                            if (mode == Mode::F) EXPECT_NEAR(got, want[size_t(o)].colour, 1e-3) << "sample " << o;
                            else EXPECT_NEAR(got, std::clamp(want[size_t(o)].colour, 0.0, 255.0), 1.0) << "sample " << o;
                        }
                        // Enlarged, a step overshoots past both its levels only
                        // with the kernels that have negative lobes.
                        if (std::string(sig.name) == "step" && m > int(sig.s.size())) {
                            EXPECT_EQ(hi > 200.5, k.rings) << hi;
                            EXPECT_EQ(lo < 49.5, k.rings) << lo;
                        }
                    }
}

// Colour is filtered premultiplied by alpha: a transparent half lends the
// visible one nothing, whatever colour it stores.
TEST(Resample, FiltersWeighColourByAlpha) {
    const std::vector<double> grey = {255, 255, 255, 255, 255, 255, 40, 80, 120, 160, 200, 240};
    const std::vector<double> alpha = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    cv::Mat la(1, int(grey.size()), CV_8UC2);
    for (size_t i = 0; i < grey.size(); ++i) la.at<cv::Vec2b>(0, int(i)) = {uint8_t(grey[i]), uint8_t(alpha[i] * 255)};
    for (const Kernel& k : kKernels)
        for (int m : {31, 5}) {
            SCOPED_TRACE(std::string(k.name) + " to " + std::to_string(m));
            const std::vector<Sample> want = by_formula(grey, alpha, m, k);
            const Image out = resize(Image(la, Mode::LA), m, 1, k.filter);
            for (int o = 0; o < m; ++o) {
                const cv::Vec2b got = out.mat().at<cv::Vec2b>(0, o);
                const double a = std::clamp(want[size_t(o)].alpha, 0.0, 1.0) * 255;
                EXPECT_NEAR(got[1], a, 1.0) << "alpha of sample " << o;
                // Colour under nearly no alpha is not visible and not defined to a level.
                if (a >= 32) {
                    EXPECT_NEAR(got[0], std::clamp(want[size_t(o)].colour, 0.0, 255.0), 2.0) << "sample " << o;
                }
            }
        }
}

// Nearest takes the sample under each output sample's centre.
TEST(Resample, NearestTakesTheSampleUnderTheCentre) {
    for (const Signal& sig : kSignals)
        for (int m : {31, 5})
            for (bool column : {false, true}) {
                SCOPED_TRACE(std::string(sig.name) + " to " + std::to_string(m) + (column ? " column" : " row"));
                const double scale = double(sig.s.size()) / m;
                const Image out = resize(signal_image(sig.s, Mode::L, column), column ? 1 : m, column ? m : 1,
                                         Filter::Nearest);
                for (int o = 0; o < m; ++o)
                    EXPECT_EQ(sample_of(out, o, column), sig.s[size_t(std::floor((o + 0.5) * scale))]) << o;
            }
}

TEST(Resample, NearestTakesThePixelUnderEachCentre) {
    const Image src = grey_ramp(4, 4);
    const Image down = resize(src, 2, 2, Filter::Nearest);
    // Centres 0.5 and 1.5 of the output land at 1.0 and 3.0 of the source.
    EXPECT_EQ(down.pixel(0, 0).r, 5);
    EXPECT_EQ(down.pixel(1, 0).r, 7);
    EXPECT_EQ(down.pixel(0, 1).r, 13);
    EXPECT_EQ(down.pixel(1, 1).r, 15);

    const Image up = resize(grey_ramp(2, 1), 5, 1, Filter::Nearest);
    const int expect[5] = {0, 0, 1, 1, 1};  // centres at 0.2, 0.6, 1.0, 1.4, 1.8
    for (int x = 0; x < 5; ++x) EXPECT_EQ(up.pixel(x, 0).r, expect[x]) << x;
}

TEST(Resample, BoxShrinkByWholeFactorsIsTheRoundedMean) {
    const Image src = make_image(4, 2, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 10 + y), uint8_t(200 - x), uint8_t((x + y) % 2 ? 255 : 0));
    });
    const Image two = resize(src, 2, 1, Filter::Box);
    // Left block: x 0..1, y 0..1. R = (0 + 1 + 10 + 11) / 4 = 5.5 -> 6; G = 199.5 -> 200; B = 127.5 -> 128.
    EXPECT_EQ(two.pixel(0, 0), Color(6, 200, 128));
    // Right block: R = (20 + 21 + 30 + 31) / 4 = 25.5 -> 26; G = (198 * 2 + 197 * 2) / 4 = 197.5 -> 198.
    EXPECT_EQ(two.pixel(1, 0), Color(26, 198, 128));

    const Image big = grey_ramp(8, 8);
    const Image four = resize(big, 2, 2, Filter::Box);
    // Mean of a 4 x 4 block of the ramp y*8+x starting at (bx, by): 8*by + bx + 13.5 -> rounded half up.
    EXPECT_EQ(four.pixel(0, 0).r, 14);
    EXPECT_EQ(four.pixel(1, 0).r, 18);
    EXPECT_EQ(four.pixel(0, 1).r, 46);
    EXPECT_EQ(four.pixel(1, 1).r, 50);
}

TEST(Resample, FlatImagesStayFlat) {
    const Filter filters[] = {Filter::Box, Filter::Bilinear, Filter::Hamming, Filter::Bicubic, Filter::Lanczos};
    const cv::Size sizes[] = {{37, 23}, {3, 100}, {200, 7}, {1, 1}, {41, 41}};
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA}) {
        const Image flat(41, 41, mode, Color(3, 128, 254, 77));
        for (Filter f : filters)
            for (cv::Size s : sizes) {
                const Image out = resize(flat, s.width, s.height, f);
                ASSERT_EQ(out.size(), s);
                ASSERT_EQ(out.mode(), mode);
                EXPECT_TRUE(pixels_equal(out, Image(s.width, s.height, mode, Color(3, 128, 254, 77))))
                    << mode_name(mode) << " filter " << int(f) << " to " << s;
            }
    }
    const Image deep(20, 20, Mode::I16, Color::grey(200));
    const Image out = resize(deep, 7, 33);
    EXPECT_EQ(out.mode(), Mode::I16);
    EXPECT_TRUE(pixels_equal(out, Image(7, 33, Mode::I16, Color::grey(200))));
    // 32-bit samples beyond float's 24-bit mantissa survive.
    const Image wide(cv::Mat(20, 20, CV_32SC1, cv::Scalar(100000007)), Mode::I);
    EXPECT_EQ(resize(wide, 9, 31).samples(4, 30)[0], 100000007.0);
}

TEST(Resample, TransparentPixelsDoNotBleed) {
    // Fully transparent red on the left, opaque blue on the right.
    const Image src = make_image(64, 16, Mode::RGBA, [](int x, int) {
        return x < 32 ? Color(255, 0, 0, 0) : Color(0, 0, 255, 255);
    });
    for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos})
        for (cv::Size s : {cv::Size(13, 5), cv::Size(150, 30), cv::Size(40, 3)}) {
            const Image out = resize(src, s.width, s.height, f);
            int partial = 0;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const Color c = out.pixel(x, y);
                    if (c.a == 0) continue;
                    partial += c.a < 255;
                    ASSERT_EQ(c, Color(0, 0, 255, c.a)) << "at " << x << "," << y << " filter " << int(f);
                }
            EXPECT_GT(partial, 0);  // the edge really was blended
        }
    const Image la = make_image(20, 4, Mode::LA, [](int x, int) {
        return x < 10 ? Color(255, 0, 0, 0) : Color(40, 0, 0, 255);
    });
    const Image out = resize(la, 7, 4);
    for (int x = 0; x < 7; ++x)
        if (out.pixel(x, 0).a > 0) {
            EXPECT_EQ(out.pixel(x, 0).r, 40) << x;
        }
}

TEST(Resample, PaletteAndBilevelUseNearest) {
    Image p = make_image(6, 4, Mode::P, [](int x, int y) { return Color::grey(uint8_t((x + y) % 3)); });
    p.palette() = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    p.info().transparency = Transparency{.index = 2};
    const Image out = resize(p, 3, 2, Filter::Lanczos);
    EXPECT_EQ(out.mode(), Mode::P);
    EXPECT_EQ(out.palette(), p.palette());
    ASSERT_TRUE(out.has_transparency());
    EXPECT_EQ(out.info().transparency->index, 2);
    EXPECT_TRUE(pixels_equal(out, resize(p, 3, 2, Filter::Nearest)));
    EXPECT_EQ(out.pixel(1, 0).r, (3 + 1) % 3);  // source pixel (3, 1)
    EXPECT_EQ(out.pixel(2, 1).r, (5 + 3) % 3);  // source pixel (5, 3)

    const Image one = make_image(4, 4, Mode::One, [](int x, int) { return Color::grey(x % 2 ? 255 : 0); });
    const Image half = resize(one, 2, 2, Filter::Lanczos);
    EXPECT_EQ(half.mode(), Mode::One);
    EXPECT_EQ(half.pixel(0, 0).r, 255);  // source column 1
}

TEST(Resample, KeepsMetadataAndCopiesAtTheSameSize) {
    Image src = grey_ramp(5, 3);
    src.info().exif = "MM\0*";
    src.info().dpi = std::array<double, 2>{72, 72};
    const Image same = resize(src, 5, 3);
    EXPECT_FALSE(same.same_pixels(src));
    EXPECT_TRUE(pixels_equal(same, src));
    const Image half = resize(src, 2, 2);
    EXPECT_EQ(half.info().exif, src.info().exif);
    EXPECT_EQ(half.info().dpi, src.info().dpi);
    EXPECT_THROW(resize(src, 0, 3), Error);
    EXPECT_THROW(resize(Image(), 3, 3), Error);
    EXPECT_THROW(resize_box(src, 2, 2, -1, 0, 3, 3), Error);
    EXPECT_THROW(resize_box(src, 2, 2, 0, 0, 6, 3), Error);
}

TEST(Resample, BoxOfTheSourceSelectsThatRegion) {
    const Image src = grey_ramp(8, 2);
    const Image right = resize_box(src, 4, 2, 4, 0, 8, 2, Filter::Nearest);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(right.pixel(x, 1).r, 8 + 4 + x);
    // Half a pixel of the box: the box filter over [1, 3) averages columns 1 and 2.
    const Image mid = resize_box(src, 1, 1, 1, 0, 3, 1, Filter::Box);
    EXPECT_EQ(mid.pixel(0, 0).r, 2);  // (1 + 2) / 2 = 1.5 -> 2
}

// A box cut from the middle and shrunk far more along one axis than along the
// other: the outputs at its edges still take in everything their filter
// reaches along their own axis, past the box, as the formula over the whole
// signal says. Outside the box the signal is bright, inside dark, so a reach
// cut short moves the edge samples by about ten levels.
TEST(Resample, BoxEdgesReachAsFarAsTheirOwnAxisShrinks) {
    std::vector<double> s(60);
    for (size_t i = 0; i < s.size(); ++i) s[i] = i < 15 || i >= 45 ? 255 : 40;
    const Kernel& lanczos = kKernels[3];
    const std::vector<Sample> want = by_formula(s, {}, 5, lanczos, 15, 45);
    for (const bool across : {true, false}) {
        SCOPED_TRACE(across ? "shrunk six times across, not down" : "shrunk six times down, not across");
        // The signal along the shrunk axis, the same along the other one.
        const Image src = make_image(across ? 60 : 20, across ? 20 : 60, Mode::L,
                                     [&](int x, int y) { return Color::grey(uint8_t(s[size_t(across ? x : y)])); });
        const Image out = across ? resize_box(src, 5, 10, 15, 5, 45, 15, Filter::Lanczos)
                                 : resize_box(src, 10, 5, 5, 15, 15, 45, Filter::Lanczos);
        ASSERT_EQ(out.size(), across ? cv::Size(5, 10) : cv::Size(10, 5));
        for (int o = 0; o < 5; ++o)
            for (int other : {0, 9}) {
                const int got = across ? out.pixel(o, other).r : out.pixel(other, o).r;
                EXPECT_NEAR(got, want[size_t(o)].colour, 1.0) << "sample " << o << " at " << other;
            }
    }
}

// A colour key is filtered as alpha: what was transparent stays transparent,
// and the visible part keeps its own colour up to the edge, with no opaque
// fringe of the key's colour. Nearest neighbour keeps the key as it is.
TEST(Resample, AColourKeyIsFilteredAsAlpha) {
    struct Case {
        Mode mode, filtered;
        Color key, visible;
    };
    for (const Case& c : {Case{Mode::L, Mode::LA, Color::grey(255), Color::grey(0)},
                          Case{Mode::RGB, Mode::RGBA, Color(255, 255, 255), Color(200, 0, 0)}}) {
        SCOPED_TRACE(mode_name(c.mode));
        Image img = make_image(32, 4, c.mode, [&](int x, int) { return x < 16 ? c.key : c.visible; });
        img.info().transparency = Transparency{.key = std::array<int, 3>{c.key.r, c.key.g, c.key.b}};
        img.info().exif = "exif";
        const Image out = resize(img, 8, 2, Filter::Lanczos);
        ASSERT_EQ(out.mode(), c.filtered);
        EXPECT_FALSE(out.has_transparency());
        EXPECT_EQ(out.info().exif, "exif");
        EXPECT_EQ(out.pixel(0, 1).a, 0);    // its filter reads only the key
        EXPECT_EQ(out.pixel(7, 1).a, 255);  // and here only the visible part
        for (int x = 0; x < 8; ++x) {
            const Color p = out.pixel(x, 1);
            if (p.a == 0) continue;
            EXPECT_NEAR(p.r, c.visible.r, 1) << x;
            EXPECT_NEAR(p.g, c.visible.g, 1) << x;
            EXPECT_NEAR(p.b, c.visible.b, 1) << x;
        }
        const Image nearest = resize(img, 8, 2, Filter::Nearest);
        EXPECT_EQ(nearest.mode(), c.mode);
        EXPECT_TRUE(nearest.has_transparency());
    }
}

// The fixed-point path agrees with the same filter evaluated in floating point
// (the float path of the "F" mode), band by band, on noise of awkward sizes.
TEST(Resample, FixedPointMatchesFloatingPoint) {
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::CMYK}) {
        cv::Mat noise(53, 71, mode_cv_type(mode));
        cv::randu(noise, 0, 256);
        if (mode_has_alpha(mode)) {
            // Opaque, so premultiplication is exact and the float reference needs none.
            std::vector<cv::Mat> planes;
            cv::split(noise, planes);
            planes.back().setTo(255);
            cv::merge(planes, noise);
        }
        const Image src(noise, mode);
        for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos})
            for (cv::Size s : {cv::Size(17, 11), cv::Size(150, 97), cv::Size(71, 20), cv::Size(33, 53)}) {
                const Image out = resize(src, s.width, s.height, f);
                std::vector<cv::Mat> planes;
                cv::split(noise, planes);
                for (int b = 0; b < int(planes.size()); ++b) {
                    cv::Mat fl;
                    planes[size_t(b)].convertTo(fl, CV_32F);
                    const Image ref = resize(Image(fl, Mode::F), s.width, s.height, f);
                    cv::Mat ref8, got;
                    ref.mat().convertTo(ref8, CV_8U);
                    cv::extractChannel(out.mat(), got, b);
                    cv::Mat d;
                    cv::absdiff(ref8, got, d);
                    double mx = 0;
                    cv::minMaxLoc(d, nullptr, &mx);
                    EXPECT_LE(mx, 1) << mode_name(mode) << " band " << b << " filter " << int(f) << " " << s;
                }
            }
    }
}
