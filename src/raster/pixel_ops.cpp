/*
 * Sorts image modes into colour and alpha bands and runs 8-bit samples through lookup tables. The
 * layout that colour_layout returns tells point_colour which band must pass unchanged, while
 * apply_pair_table combines two stores sample by sample, split into bands of rows.
 */
#include "raster/pixel_ops.h"

#include <array>

namespace raster::detail {

BandLayout colour_layout(const Image& img, const char* what) {
    require_nonempty(img, what);
    switch (img.mode()) {
        case Mode::L: return {1, 1, false};
        case Mode::LA: return {1, 2, true};
        case Mode::RGB: return {3, 3, false};
        case Mode::RGBA: return {3, 4, true};
        default: throw Error(std::string(what) + ": mode \"" + std::string(img.mode_name()) + "\" is not supported");
    }
}

void require_8bit_samples(const Image& img, const char* what) {
    require_nonempty(img, what);
    // The depth test alone would let palette images through, whose 8-bit samples are indices and
    // not intensities.
    if (img.mat().depth() != CV_8U || img.mode() == Mode::P)
        throw Error(std::string(what) + ": mode \"" + std::string(img.mode_name()) + "\" is not supported");
}

Image derived(const Image& img, cv::Mat pixels) {
    Image out(std::move(pixels), img.mode());
    out.palette() = img.palette();
    out.info() = img.info();
    return out;
}

cv::Mat apply_pair_table(const cv::Mat& d, const cv::Mat& i, const PairTable& t) {
    CV_Assert(d.size() == i.size() && d.type() == i.type() && d.depth() == CV_8U);
    cv::Mat out(i.size(), i.type());
    const int n = i.cols * i.channels();
    const uint8_t* table = t.data();
    parallel_rows(i.rows, int64_t(n) * i.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* pd = d.ptr<uint8_t>(y);
            const uint8_t* pi = i.ptr<uint8_t>(y);
            uint8_t* po = out.ptr<uint8_t>(y);
            // The sample of d forms the high byte of the index: d = 2 and i = 3 read entry 515.
            // Hence t must hold 65536 entries.
            for (int k = 0; k < n; ++k) po[k] = table[unsigned(pd[k]) << 8 | pi[k]];
        }
    });
    return out;
}

Image point_colour(const Image& img, const BandLayout& bands, std::span<const Table> colour) {
    // With alpha present, a single table would change that band too, so the loop below gives each
    // band its own.
    if (!bands.alpha && colour.size() == 1) return point(img, colour[0]);  // one table for all bands: the fast path
    std::array<Table, 4> tables{};
    for (int c = 0; c < bands.colour; ++c) tables[size_t(c)] = colour[colour.size() == 1 ? 0 : size_t(c)];
    // An identity table; for "LA" it lands in slot 1, for "RGBA" in slot 3.
    if (bands.alpha) tables[size_t(bands.total - 1)] = make_table([](int v) { return v; });
    return point(img, std::span<const Table>(tables.data(), size_t(bands.total)));
}

}  // namespace raster::detail
