// Operations whose output size is computed from a decoded picture: scaling to
// a height or a width, cover and square crops, the three stitches, the batch
// pipeline and a collage, each on the picture the input decodes to, with a
// target the input also chooses. A request beyond the output budget must be
// refused with an Error before anything is allocated; one within it must give
// a picture of the size asked for. Requests between the fuzz run's own small
// budget and the program's are skipped: they are legal and only slow.
#include "fuzz_util.h"

#include "engines/collage/collage_layouts.h"
#include "features/stitch/stitch.h"
#include "raster/codec.h"
#include "raster/memory.h"
#include "save/processing.h"
#include "toolkit/imaging_resize.h"

#include <cmath>
#include <functional>

namespace {

// The pixels a run lets one operation make.
constexpr double RUN_BUDGET = 1 << 18;

enum class Verdict { Run, Refused, Skip };

Verdict judge(double w, double h) {
    if (!(w * h <= 1.05 * double(raster::MAX_IMAGE_PIXELS))) return Verdict::Refused;
    if (w * h <= RUN_BUDGET) return Verdict::Run;
    return Verdict::Skip;
}

// Runs `op` as `verdict` says: a refusal must be an Error, a run gives a
// picture (checked by `check`) or an Error for a reason of its own.
void door(Verdict verdict, const std::function<raster::Image()>& op,
          const std::function<bool(const raster::Image&)>& check) {
    if (verdict == Verdict::Skip) return;
    try {
        const raster::Image out = op();
        if (verdict == Verdict::Refused) __builtin_trap();
        if (!check(out)) __builtin_trap();
    } catch (const raster::Error&) {
    }
}

bool near(int64_t got, double want) { return std::abs(double(got) - want) <= 1.0 + want * 1e-9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The picture itself stays small; its shape is what matters here. Its
    // header says so before anything is decoded, its pixels after.
    constexpr int64_t most = int64_t(1) << 20;
    if (fuzz::beyond_run(data, size, most)) return 0;
    raster::Image pic;
    try {
        pic = raster::decode(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const raster::Error&) {
        return 0;
    }
    if (int64_t(pic.width()) * pic.height() > most) return 0;
    const double w = pic.width(), h = pic.height();
    static constexpr int TARGETS[] = {1, 7, 64, 300, 800, 1080, 4096, 30000};
    const int t = TARGETS[fuzz::choice(data, size, 1, 8)];
    const int t2 = TARGETS[fuzz::choice(data, size, 2, 6)];
    const raster::Color bg{250, 250, 250, 255};
    const int which = int(fuzz::choice(data, size, 3, 8));

    switch (which) {
    case 0:
        door(h == t ? Verdict::Run : judge(w * t / h, t), [&] { return toolkit::imaging::resize_to_height(pic, t); },
             [&](const raster::Image& out) { return out.height() == t && near(out.width(), w * t / h); });
        break;
    case 1:
        door(judge(t, h * t / w), [&] { return toolkit::imaging::resize_to_width(pic, t, true); },
             [&](const raster::Image& out) { return out.width() == t && near(out.height(), h * t / w); });
        break;
    case 2:
        door(judge(t, t2), [&] { return toolkit::imaging::cover_crop(pic, t, t2); },
             [&](const raster::Image& out) { return out.width() == t && out.height() == t2; });
        break;
    case 3:
        door(judge(t, t), [&] { return toolkit::imaging::square_crop(pic, t); },
             [&](const raster::Image& out) { return out.width() == t && out.height() == t; });
        break;
    case 4:
        door(judge(t, 2 * (h * t / w) + 4), [&] { return features::stitch::stitch_vertical({pic, pic}, t, 4, bg); },
             [&](const raster::Image& out) { return out.width() == t; });
        break;
    case 5:
        door(judge(2 * (w * t / h) + 4, t), [&] { return features::stitch::stitch_horizontal({pic, pic}, t, 4, bg); },
             [&](const raster::Image& out) { return out.height() == t; });
        break;
    case 6:
        door(judge(2.0 * t + 12, t + 8.0), [&] { return features::stitch::stitch_grid({pic, pic}, 2, t, 4, bg); },
             [&](const raster::Image& out) { return out.width() == 2 * t + 12 && out.height() == t + 8; });
        break;
    default: {
        // The batch pipeline scales to its target height; a collage covers its cells.
        save::processing::ImageOptions opt;
        opt.target_height = t;
        door(h == t ? Verdict::Run : judge(w * t / h, t), [&] { return save::processing::process_image(pic, opt); },
             [&](const raster::Image& out) { return out.height() == t; });
        const auto& layout = engines::collage::LAYOUTS[fuzz::choice(data, size, 4, uint32_t(engines::collage::LAYOUTS.size()))];
        const auto& out_size =
            engines::collage::OUT_SIZES[fuzz::choice(data, size, 5, uint32_t(engines::collage::OUT_SIZES.size()))];
        // A quarter of the offered canvas on each side: the cells' covers still
        // follow the picture's shape, at a cost the run can afford.
        const int cw = out_size.width / 4, ch = out_size.height / 4;
        door(Verdict::Run,
             [&] {
                 engines::collage::CollageOptions o;
                 return engines::collage::compose({pic, pic, pic}, layout, cw, ch, o).first;
             },
             [&](const raster::Image& out) { return out.width() == cw && out.height() == ch; });
        break;
    }
    }
    return 0;
}
