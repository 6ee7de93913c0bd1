/*
 * Joins pictures into one RGBA canvas, as a column, a row or a grid of square cells, and finishes
 * a canvas with a margin and rounded corners. The two strip functions scale every picture before
 * making the canvas, because its length is the sum of the scaled sides, and then place them with a
 * running offset. The grid knows its canvas from the counts and the cell size, so it crops and
 * places one picture at a time.
 */
#include "features/stitch.h"

#include "features/imaging_resize.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"

#include <algorithm>

namespace features::stitch {

namespace {

raster::Image rgba(const raster::Image& img) { return raster::convert(img, raster::Mode::RGBA); }

}  // namespace

raster::Image stitch_vertical(const std::vector<raster::Image>& images, int target_width, int gap, raster::Color bg) {
    std::vector<raster::Image> scaled;
    scaled.reserve(images.size());
    int64_t total = 0;
    for (const raster::Image& img : images) {
        // Passing true enlarges narrower pictures too, so none leaves a bare strip of background
        // beside it.
        scaled.push_back(imaging::resize_to_width(rgba(img), target_width, true));
        total += scaled.back().height();
    }
    // Gaps lie between neighbours only: three pictures with a gap of 10 add 20. The max stops an
    // empty list from counting as minus one gap.
    total += int64_t(gap) * std::max<int64_t>(0, int64_t(scaled.size()) - 1);
    raster::Image canvas(target_width, int(std::max<int64_t>(1, total)), raster::Mode::RGBA, bg);
    int y = 0;
    for (const raster::Image& s : scaled) {
        raster::alpha_composite_at(canvas, s, 0, y);
        y += s.height() + gap;
    }
    return canvas;
}

raster::Image stitch_horizontal(const std::vector<raster::Image>& images, int target_height, int gap,
                                raster::Color bg) {
    std::vector<raster::Image> scaled;
    scaled.reserve(images.size());
    int64_t total = 0;
    for (const raster::Image& img : images) {
        scaled.push_back(imaging::resize_to_height(rgba(img), target_height));
        total += scaled.back().width();
    }
    total += int64_t(gap) * std::max<int64_t>(0, int64_t(scaled.size()) - 1);
    raster::Image canvas(int(std::max<int64_t>(1, total)), target_height, raster::Mode::RGBA, bg);
    int x = 0;
    for (const raster::Image& s : scaled) {
        raster::alpha_composite_at(canvas, s, x, 0);
        x += s.width() + gap;
    }
    return canvas;
}

raster::Image stitch_grid(const std::vector<raster::Image>& images, int cols, int cell, int gap, raster::Color bg) {
    // Zero columns would divide by zero in the row count and the cell positions.
    cols = std::max(1, cols);
    const int n = int(images.size());
    // Rounds up: 5 pictures in 2 columns give (5 + 1) / 2 = 3 rows, and the unfilled last cell
    // shows the background.
    const int rows = (n + cols - 1) / cols;
    const int64_t W = int64_t(cols) * cell + int64_t(gap) * (cols + 1);
    const int64_t H = int64_t(rows) * cell + int64_t(gap) * (rows + 1);
    raster::Image canvas(int(std::max<int64_t>(1, W)), int(std::max<int64_t>(1, H)), raster::Mode::RGBA, bg);
    for (int i = 0; i < n; ++i) {
        const int r = i / cols, c = i % cols;
        const raster::Image square = imaging::cover_crop(rgba(images[size_t(i)]), cell, cell);
        // Cells repeat every cell + gap pixels. With cells of 100 and a gap of 10, column 1 starts
        // at 120 and ends at 220, which leaves the outer gap of 10 in a canvas 230 wide.
        raster::alpha_composite_at(canvas, square, gap + c * (cell + gap), gap + r * (cell + gap));
    }
    return canvas;
}

raster::Image finish(const raster::Image& canvas, int pad, int radius, raster::Color bg) {
    raster::Image out = canvas;
    if (pad > 0) {
        raster::Image framed(canvas.width() + 2 * pad, canvas.height() + 2 * pad, raster::Mode::RGBA, bg);
        raster::alpha_composite_at(framed, canvas, pad, pad);
        out = framed;
    }
    if (radius <= 0) return out;
    // The mask has the size of the framed picture, so with padding it is the margin's corners that
    // are rounded.
    raster::Image mask(out.width(), out.height(), raster::Mode::L);
    raster::Draw(mask).rounded_rectangle(0, 0, out.width() - 1, out.height() - 1, radius, raster::Color::grey(255));
    raster::Image cut(out.width(), out.height(), raster::Mode::RGBA);
    raster::paste(cut, out, 0, 0, mask);
    return cut;
}

}  // namespace features::stitch
