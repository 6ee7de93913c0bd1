// The resampler at extreme widths and heights, which the picture doors'
// input caps never reach: the input chooses a flat picture's sides (one of
// them up to the pixel limit), its mode, the target and the source box. A
// request is refused with an Error before anything is allocated, or gives
// the size asked for in the picture's own colour; the tables and rows the
// resampler holds stay within its size checks (the run's memory limit
// catches the rest).
#include "raster/codec.h"
#include "raster/memory.h"
#include "raster/resample.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t take(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) v = v << 8 | *p++;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint32_t how = take(p, end), long_side = take(p, end), short_side = take(p, end);
    const uint32_t tw = take(p, end), th = take(p, end), bx = take(p, end), by = take(p, end);
    // A flat picture of at most 4 Mi samples, the short side at most 4: far
    // past the widths where the resampler's window and block averages set in
    // (the pixel limit itself is a test's; instrumented, a picture of 64 Mi
    // samples took ten seconds to fill and average where the program takes a
    // fraction of one).
    static const raster::Mode kModes[] = {raster::Mode::L, raster::Mode::LA, raster::Mode::RGB, raster::Mode::RGBA};
    const raster::Mode mode = kModes[how & 3];
    const int channels = int(how & 3) + 1;
    const int64_t most = (int64_t(4) << 20) / channels;
    int64_t w = 1 + int64_t(long_side % uint32_t(raster::MAX_IMAGE_PIXELS));
    int64_t h = 1 + short_side % 4;
    if (w * h > most) w = std::max<int64_t>(1, most / h);
    if (how & 4) std::swap(w, h);
    const raster::Color colour{40, 120, 200, 255};
    const raster::Image img(int(w), int(h), mode, colour);
    // A target side up to 4096, of at most 64 Ki pixels: what is sought is
    // the source's extremes, and a larger output only makes a run slower (an
    // instrumented 2121 x 2121 took half a minute where the program takes 0.05 s).
    const int out_w = int(1 + tw % 4096), out_h = int(1 + th % std::max(1, (1 << 16) / out_w));
    // The box: the whole picture, or a part of it given in thousandths of its sides.
    double x0 = 0, y0 = 0, x1 = double(w), y1 = double(h);
    if (how & 8) {
        x0 = double(w) * (bx % 1000) / 1000.0, x1 = x0 + (double(w) - x0) * (1 + (bx >> 10) % 1000) / 1000.0;
        y0 = double(h) * (by % 1000) / 1000.0, y1 = y0 + (double(h) - y0) * (1 + (by >> 10) % 1000) / 1000.0;
    }
    const raster::Filter filter = raster::Filter((how >> 4) % 6);
    try {
        const raster::Image out = raster::resize_box(img, out_w, out_h, x0, y0, x1, y1, filter);
        if (out.width() != out_w || out.height() != out_h || out.mode() != mode) __builtin_trap();
        const uint8_t* px = out.row(out_h / 2) + size_t(out_w / 2) * size_t(channels);
        const int first = mode == raster::Mode::L || mode == raster::Mode::LA ? int(img.row(0)[0]) : int(colour.r);
        if (std::abs(int(px[0]) - first) > 1) __builtin_trap();
    } catch (const raster::Error&) {
    }
    return 0;
}
