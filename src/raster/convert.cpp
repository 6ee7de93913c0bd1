#include "raster/convert.h"

#include "raster/depth.h"
#include "raster/pixel_ops.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace raster {

namespace {

// The samples of a one-band picture as 8-bit grey: "I;16" samples on their own
// scale (sample_8_bits), "I" and "F" clipped to 0..255 (their numbers are the
// 8-bit levels every conversion into them makes), 8-bit ones as they are.
cv::Mat grey_levels(const Image& img) {
    if (img.mat().depth() == CV_8U) return detail::pixels(img);
    cv::Mat out;
    if (img.mode() != Mode::I16) {
        img.mat().convertTo(out, CV_8U);  // saturating: clips to 0..255
        return out;
    }
    out.create(img.height(), img.width(), CV_8UC1);
    const int w = img.width();
    detail::parallel_rows(img.height(), img.pixel_count(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(img.row(y));
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x) d[x] = sample_8_bits(s[x]);
        }
    });
    return out;
}

// Any image to an 8-bit RGBA store, applying palette and transparency.
cv::Mat to_rgba_mat(const Image& img) {
    const int w = img.width(), h = img.height();
    cv::Mat out(h, w, CV_8UC4);
    const auto& tr = img.info().transparency;
    switch (img.mode()) {
    case Mode::RGBA: return img.mat().clone();
    case Mode::RGB: {
        cv::cvtColor(img.mat(), out, cv::COLOR_RGB2RGBA);
        if (tr && tr->key) {
            const auto k = *tr->key;
            for (int y = 0; y < h; ++y) {
                uint8_t* p = out.ptr<uint8_t>(y);
                for (int x = 0; x < w; ++x, p += 4)
                    if (p[0] == k[0] && p[1] == k[1] && p[2] == k[2]) p[3] = 0;
            }
        }
        return out;
    }
    case Mode::LA:
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = img.row(y);
            uint8_t* p = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, s += 2, p += 4) p[0] = p[1] = p[2] = s[0], p[3] = s[1];
        }
        return out;
    case Mode::P: {
        std::array<std::array<uint8_t, 4>, 256> lut{};
        const auto& pal = img.palette();
        for (int i = 0; i < 256; ++i) {
            if (size_t(i) * 3 + 2 < pal.size())
                lut[size_t(i)] = {pal[size_t(i) * 3], pal[size_t(i) * 3 + 1], pal[size_t(i) * 3 + 2], 255};
            else
                lut[size_t(i)] = {0, 0, 0, 255};
            if (tr) {
                if (tr->index && *tr->index == i) lut[size_t(i)][3] = 0;
                if (size_t(i) < tr->palette_alpha.size()) lut[size_t(i)][3] = tr->palette_alpha[size_t(i)];
            }
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = img.row(y);
            uint8_t* p = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, p += 4) std::memcpy(p, lut[s[x]].data(), 4);
        }
        return out;
    }
    case Mode::CMYK: {
        // Each ink lets through the share of light it does not absorb, and the
        // black ink the same share again: R = (255 - C)(255 - K) / 255, rounded.
        // A table of the products keeps it to one lookup a sample.
        static const auto kThrough = [] {
            std::array<std::array<uint8_t, 256>, 256> t{};
            for (int ink = 0; ink < 256; ++ink)
                for (int k = 0; k < 256; ++k)
                    t[size_t(ink)][size_t(k)] = uint8_t(((255 - ink) * (255 - k) + 127) / 255);
            return t;
        }();
        detail::parallel_rows(h, img.pixel_count() * 4, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* s = img.row(y);
                uint8_t* p = out.ptr<uint8_t>(y);
                for (int x = 0; x < w; ++x, s += 4, p += 4) {
                    const auto& through = kThrough[s[3]];
                    p[0] = through[s[0]];
                    p[1] = through[s[1]];
                    p[2] = through[s[2]];
                    p[3] = 255;
                }
            }
        });
        return out;
    }
    default: {
        // One-band modes: grey to RGBA, with a grey key as transparency.
        cv::cvtColor(grey_levels(img), out, cv::COLOR_GRAY2RGBA);
        const bool keyed = img.mode() == Mode::L || img.mode() == Mode::One || img.mode() == Mode::I16;
        if (keyed && tr && tr->key) {
            // Compared with the samples as stored: a 16-bit key picks its own
            // value, not every value that shares its 8-bit grey.
            const int k = (*tr->key)[0];
            const bool wide = img.mode() == Mode::I16;
            for (int y = 0; y < h; ++y) {
                const uint8_t* s8 = img.row(y);
                const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s8);
                uint8_t* p = out.ptr<uint8_t>(y);
                for (int x = 0; x < w; ++x, p += 4)
                    if ((wide ? int(s16[x]) : int(s8[x])) == k) p[3] = 0;
            }
        }
        return out;
    }
    }
}

cv::Mat rgba_to_l(const cv::Mat& rgba) {
    cv::Mat out(rgba.rows, rgba.cols, CV_8UC1);
    for (int y = 0; y < rgba.rows; ++y) {
        const uint8_t* s = rgba.ptr<uint8_t>(y);
        uint8_t* d = out.ptr<uint8_t>(y);
        for (int x = 0; x < rgba.cols; ++x, s += 4) d[x] = luma(s[0], s[1], s[2]);
    }
    return out;
}

cv::Mat rgb_to_l(const cv::Mat& rgb) {
    cv::Mat out(rgb.rows, rgb.cols, CV_8UC1);
    for (int y = 0; y < rgb.rows; ++y) {
        const uint8_t* s = rgb.ptr<uint8_t>(y);
        uint8_t* d = out.ptr<uint8_t>(y);
        for (int x = 0; x < rgb.cols; ++x, s += 3) d[x] = luma(s[0], s[1], s[2]);
    }
    return out;
}

cv::Mat grey8(const Image& img) {
    switch (img.mode()) {
    case Mode::L:
    case Mode::One: return img.mat().clone();
    case Mode::RGB: return rgb_to_l(detail::pixels(img));
    case Mode::LA: {
        cv::Mat out;
        cv::extractChannel(img.mat(), out, 0);
        return out;
    }
    case Mode::I16:
    case Mode::I:
    case Mode::F: return grey_levels(img);
    default: return rgba_to_l(to_rgba_mat(img));
    }
}

// Whether the samples of `mode` are in the kind of colour space an ICC
// profile's header names (bytes 16..19); a profile too short to say is kept.
bool profile_fits(const std::string& icc, Mode mode) {
    if (icc.size() < 20) return true;
    const std::string_view space(icc.data() + 16, 4);
    switch (mode) {
    case Mode::L:
    case Mode::LA:
    case Mode::One: return space == "GRAY";
    case Mode::RGB:
    case Mode::RGBA:
    case Mode::P: return space == "RGB ";
    case Mode::CMYK: return space == "CMYK";
    default: return true;
    }
}

Info carried_info(const Image& img, Mode to) {
    Info info = img.info();
    // A profile describes numbers of one colour model: grey samples made of
    // colour ones (or colour of grey) are in no space it describes.
    if (profile_fits(info.icc, img.mode()) && !profile_fits(info.icc, to)) info.icc.clear();
    // A transparency entry only means something for modes without alpha that
    // keep the same kind of samples, or where every grey sample becomes one
    // value of its own: a grey key k stays the grey k (bilevel to grey, grey to
    // 16-bit grey) or becomes the colour (k, k, k).
    if (!info.transparency || to == img.mode()) return info;
    const std::optional<std::array<int, 3>> key = info.transparency->key;
    info.transparency.reset();
    const bool grey_from = img.mode() == Mode::L || img.mode() == Mode::One;
    if (!key || !grey_from) return info;
    const int k = (*key)[0];
    if (to == Mode::RGB)
        info.transparency = Transparency{.key = std::array<int, 3>{k, k, k}};
    else if ((img.mode() == Mode::One && to == Mode::L) || to == Mode::I16)
        info.transparency = Transparency{.key = std::array<int, 3>{k, 0, 0}};
    return info;
}

}  // namespace

Image convert(const Image& img, Mode to) {
    require_nonempty(img, "convert");
    if (to == Mode::P) throw Error("convert to \"P\" needs quantize()");
    if (to == img.mode()) return img.clone();
    cv::Mat out;
    const Mode from = img.mode();
    switch (to) {
    case Mode::RGBA: out = to_rgba_mat(img); break;
    case Mode::RGB:
        if (from == Mode::L || from == Mode::One) cv::cvtColor(img.mat(), out, cv::COLOR_GRAY2RGB);
        else if (from == Mode::RGBA) cv::cvtColor(img.mat(), out, cv::COLOR_RGBA2RGB);
        else {
            // Alpha from transparency is irrelevant for RGB: expand without it.
            Image plain = img;
            if (plain.has_transparency()) {
                plain = Image(img.view(), img.mode());
                plain.palette() = img.palette();
            }
            cv::cvtColor(to_rgba_mat(plain), out, cv::COLOR_RGBA2RGB);
        }
        break;
    case Mode::L: out = grey8(img); break;
    case Mode::LA: {
        cv::Mat rgba = to_rgba_mat(img);
        cv::Mat grey = (from == Mode::LA) ? cv::Mat() : grey8(img);
        if (grey.empty()) cv::extractChannel(img.mat(), grey, 0);
        cv::Mat a;
        cv::extractChannel(rgba, a, 3);
        cv::merge(std::vector<cv::Mat>{grey, a}, out);
        break;
    }
    case Mode::One: {
        cv::Mat grey = grey8(img);
        cv::threshold(grey, out, 127, 255, cv::THRESH_BINARY);
        break;
    }
    case Mode::CMYK: {
        cv::Mat rgba = to_rgba_mat(img);
        out.create(rgba.rows, rgba.cols, CV_8UC4);
        for (int y = 0; y < rgba.rows; ++y) {
            const uint8_t* s = rgba.ptr<uint8_t>(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < rgba.cols; ++x, s += 4, d += 4)
                d[0] = uint8_t(255 - s[0]), d[1] = uint8_t(255 - s[1]), d[2] = uint8_t(255 - s[2]), d[3] = 0;
        }
        break;
    }
    case Mode::I16:
    case Mode::I:
    case Mode::F: {
        cv::Mat src = (img.mat().depth() == CV_8U && img.channels() == 1 && from != Mode::P) ? detail::pixels(img)
                                                                                             : grey8(img);
        src.convertTo(out, mode_cv_type(to));
        break;
    }
    case Mode::P: break;  // handled above
    }
    Image res(std::move(out), to);
    res.info() = carried_info(img, to);
    return res;
}

std::vector<Image> split(const Image& img) {
    require_nonempty(img, "split");
    if (img.mat().depth() != CV_8U) throw Error("split: 8-bit image needed");
    std::vector<cv::Mat> planes;
    cv::split(img.mat(), planes);
    std::vector<Image> out;
    for (auto& p : planes) out.emplace_back(std::move(p), Mode::L);
    return out;
}

Image merge(Mode mode, const std::vector<Image>& bands) {
    if (int(bands.size()) != mode_channels(mode)) throw Error("merge: wrong number of bands");
    std::vector<cv::Mat> planes;
    for (const auto& b : bands) {
        require_nonempty(b, "merge");
        if (b.mat().type() != CV_8UC1) throw Error("merge: bands must be 8-bit single band");
        if (b.size() != bands[0].size()) throw Error("merge: band sizes differ");
        planes.push_back(detail::pixels(b));
    }
    cv::Mat out;
    cv::merge(planes, out);
    return Image(std::move(out), mode);
}

Image band(const Image& img, int index) {
    require_nonempty(img, "band");
    if (index < 0 || index >= img.channels()) throw Error("band index out of range");
    if (img.mat().depth() != CV_8U) throw Error("band: 8-bit image needed");
    cv::Mat out;
    cv::extractChannel(img.mat(), out, index);
    return Image(std::move(out), Mode::L);
}

Image alpha_band(const Image& img) {
    require_nonempty(img, "alpha_band");
    if (img.mode() == Mode::RGBA) return band(img, 3);
    if (img.mode() == Mode::LA) return band(img, 1);
    return Image(img.width(), img.height(), Mode::L, Color::grey(255));
}

bool fully_opaque(const Image& img) {
    if (img.mode() != Mode::RGBA && img.mode() != Mode::LA) return !img.has_transparency();
    const size_t n = size_t(img.channels()), w = size_t(img.width());
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t* a = img.row(y) + n - 1;
        // Whole rows at a time: the common case, an opaque photo, reads every alpha.
        uint8_t all = 255;
        for (size_t x = 0; x < w; ++x) all &= a[x * n];
        if (all != 255) return false;
    }
    return true;
}

Image with_alpha(const Image& img, const Image& alpha) {
    require_nonempty(img, "with_alpha");
    if (alpha.mode() != Mode::L || alpha.size() != img.size()) throw Error("with_alpha: alpha must be an L image of the same size");
    const bool grey = img.mode() == Mode::L || img.mode() == Mode::LA;
    const Mode base_mode = grey ? Mode::L : Mode::RGB;
    const Image base = img.mode() == base_mode ? img : convert(img, base_mode);
    // Interleave the colour bands and the alpha in one pass.
    const int n = grey ? 1 : 3;
    cv::Mat out(img.height(), img.width(), CV_8UC(n + 1));
    std::vector<int> from_to;
    for (int c = 0; c <= n; ++c) from_to.insert(from_to.end(), {c, c});
    cv::mixChannels(std::vector<cv::Mat>{detail::pixels(base), detail::pixels(alpha)}, std::vector<cv::Mat>{out}, from_to);
    Image res(std::move(out), grey ? Mode::LA : Mode::RGBA);
    res.info() = img.info();
    res.info().transparency.reset();
    return res;
}

Image point(const Image& img, const Table& table) {
    require_nonempty(img, "point");
    if (img.mat().depth() != CV_8U) throw Error("point: 8-bit image needed");
    cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t*>(table.data()));
    cv::Mat out;
    cv::LUT(img.mat(), lut, out);
    Image res(std::move(out), img.mode());
    res.palette() = img.palette();
    res.info() = img.info();
    return res;
}

Image point(const Image& img, std::span<const Table> tables) {
    require_nonempty(img, "point");
    if (img.mat().depth() != CV_8U) throw Error("point: 8-bit image needed");
    const int ch = img.channels();
    if (int(tables.size()) != ch) throw Error("point: one table per band needed");
    if (std::all_of(tables.begin(), tables.end(), [&](const Table& t) { return t == tables[0]; }))
        return point(img, tables[0]);
    // OpenCV's lookup with a table per band goes sample by sample through a
    // generic path; a loop per pixel is a few times faster.
    std::array<Table, 4> t{};
    std::copy(tables.begin(), tables.end(), t.begin());
    cv::Mat out(img.mat().size(), img.mat().type());
    const int w = img.width();
    detail::parallel_rows(img.height(), img.pixel_count() * ch, [&](int y0, int y1) {
        // Tables through local pointers: the byte stores could otherwise alias the captures.
        const uint8_t *t0 = t[0].data(), *t1 = t[1].data(), *t2 = t[2].data(), *t3 = t[3].data();
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = img.row(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            if (ch == 3)
                for (int x = 0; x < w; ++x, s += 3, d += 3) {
                    d[0] = t0[s[0]];
                    d[1] = t1[s[1]];
                    d[2] = t2[s[2]];
                }
            else if (ch == 4)
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    d[0] = t0[s[0]];
                    d[1] = t1[s[1]];
                    d[2] = t2[s[2]];
                    d[3] = t3[s[3]];
                }
            else
                for (int x = 0; x < w; ++x, s += ch, d += ch)
                    for (int c = 0; c < ch; ++c) d[c] = t[size_t(c)][s[c]];
        }
    });
    Image res(std::move(out), img.mode());
    res.palette() = img.palette();
    res.info() = img.info();
    return res;
}

}  // namespace raster
