#include "features/stitch/stitch.h"

#include "toolkit/imaging_resize.h"
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"

#include <algorithm>

namespace features::stitch {

namespace {

// The picture as RGBA; an RGBA picture itself, shared, not copied.
raster::Image rgba(const raster::Image& img) {
    return img.mode() == raster::Mode::RGBA ? img : raster::convert(img, raster::Mode::RGBA);
}

// A side scaled by `num / den`, rounded like the toolkit's resizing (ties to even), at least 1.
int64_t scaled(int64_t side, int64_t num, int64_t den) {
    return std::max<int64_t>(1, int64_t(std::nearbyint(double(side) * double(num) / double(den))));
}

void check_size(int64_t w, int64_t h) {
    if (w > raster::MAX_IMAGE_PIXELS || h > raster::MAX_IMAGE_PIXELS || w * h > raster::MAX_IMAGE_PIXELS)
        throw TooLarge("the stitched picture would be too large");
}

// A new canvas filled with `bg`, at least 1 x 1, refused when too large.
raster::Image new_canvas(int64_t w, int64_t h, raster::Color bg) {
    w = std::max<int64_t>(1, w);
    h = std::max<int64_t>(1, h);
    check_size(w, h);
    return raster::Image(int(w), int(h), raster::Mode::RGBA, bg);
}

// The sum of the scaled sides plus the gaps, known before any picture is scaled.
template <class Side>
int64_t run_length(const std::vector<raster::Image>& images, int gap, Side side) {
    int64_t total = int64_t(gap) * std::max<int64_t>(0, int64_t(images.size()) - 1);
    for (const raster::Image& img : images) total += side(img);
    return total;
}

}  // namespace

raster::Image stitch_vertical(const std::vector<raster::Image>& images, int target_width, int gap, raster::Color bg) {
    // The sides the resize gives, known before any picture is scaled: the
    // canvas comes first and each scaled copy is laid on it and let go, so
    // that no more than one copy is held beside the canvas.
    const auto height_of = [&](const raster::Image& i) {
        return std::max<int64_t>(1, int64_t(std::nearbyint(i.height() * (double(target_width) / i.width()))));
    };
    check_size(target_width, run_length(images, gap, height_of));
    raster::Image canvas = new_canvas(target_width, run_length(images, gap, height_of), bg);
    int y = 0;
    for (const raster::Image& img : images) {
        const raster::Image s = img.width() == target_width ? rgba(img)
                                                            : toolkit::imaging::resize_to_width(rgba(img), target_width, true);
        raster::alpha_composite_at(canvas, s, 0, y);
        y += s.height() + gap;
    }
    return canvas;
}

raster::Image stitch_horizontal(const std::vector<raster::Image>& images, int target_height, int gap,
                                raster::Color bg) {
    check_size(
        run_length(images, gap, [&](const raster::Image& i) { return scaled(i.width(), target_height, i.height()); }),
        target_height);
    std::vector<raster::Image> copies;
    copies.reserve(images.size());
    int64_t total = 0;
    for (const raster::Image& img : images) {
        copies.push_back(toolkit::imaging::resize_to_height(rgba(img), target_height));
        total += copies.back().width();
    }
    total += int64_t(gap) * std::max<int64_t>(0, int64_t(copies.size()) - 1);
    raster::Image canvas = new_canvas(total, target_height, bg);
    int x = 0;
    for (const raster::Image& s : copies) {
        raster::alpha_composite_at(canvas, s, x, 0);
        x += s.width() + gap;
    }
    return canvas;
}

raster::Image stitch_grid(const std::vector<raster::Image>& images, int cols, int cell, int gap, raster::Color bg) {
    cols = std::max(1, cols);
    const int n = int(images.size());
    const int rows = (n + cols - 1) / cols;
    const int64_t W = int64_t(cols) * cell + int64_t(gap) * (cols + 1);
    const int64_t H = int64_t(rows) * cell + int64_t(gap) * (rows + 1);
    raster::Image canvas = new_canvas(W, H, bg);
    for (int i = 0; i < n; ++i) {
        const int r = i / cols, c = i % cols;
        const raster::Image square = toolkit::imaging::cover_crop(rgba(images[size_t(i)]), cell, cell);
        raster::alpha_composite_at(canvas, square, gap + c * (cell + gap), gap + r * (cell + gap));
    }
    return canvas;
}

raster::Image finish(const raster::Image& canvas, int pad, int radius, raster::Color bg) {
    raster::Image out = canvas;
    if (pad > 0) {
        raster::Image framed = new_canvas(canvas.width() + 2 * int64_t(pad), canvas.height() + 2 * int64_t(pad), bg);
        raster::alpha_composite_at(framed, canvas, pad, pad);
        out = framed;
    }
    if (radius <= 0) return out;
    raster::Image mask(out.width(), out.height(), raster::Mode::L);
    raster::Draw(mask).rounded_rectangle(0, 0, out.width() - 1, out.height() - 1, radius, raster::Color::grey(255));
    raster::Image cut(out.width(), out.height(), raster::Mode::RGBA);
    raster::paste(cut, out, 0, 0, mask);
    return cut;
}

}  // namespace features::stitch
