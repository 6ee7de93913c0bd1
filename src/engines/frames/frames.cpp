/*
 * Draws borders, mats, shadows and marks around or over a photo, and lists these looks in a table
 * by id and label. apply_frame finds the row and calls its function, which turns the dialog's
 * single width into its own measure or ignores it. The frame functions begin with an RGBA copy, so
 * the caller's pixels stay as they were. Where the picture grows, the new size is worked out in 64
 * bits and passes through side before anything is allocated. Shadows and glows share one path: a
 * mask is blurred, coloured by tinted and composited before the photo goes on top.
 */
#include "engines/frames/frames.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace engines::frames {

using raster::Mode;

namespace {

// Transparent black: the alpha of 0 lets whatever lies behind the finished frame show through
// margins and cut corners.
constexpr Color kClear{0, 0, 0, 0};

// floor(a / b) for b > 0, also for negative a.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A canvas side computed in 64 bits; sides that are not positive, or so large that pixel
// arithmetic would overflow, are refused.
int side(int64_t v) {
    // 1048576. The limit also leaves room for later int sums on coordinates, such as a side plus a
    // margin.
    constexpr int64_t kMaxSide = int64_t(1) << 20;
    if (v <= 0 || v > kMaxSide) throw raster::Error("frame: the canvas would be " + std::to_string(v) + " pixels wide");
    // The range check above makes this narrowing lossless.
    return int(v);
}

Image canvas(int64_t w, int64_t h, Color fill) { return Image(side(w), side(h), Mode::RGBA, fill); }

// Every pixel with any alpha at all becomes `opacity`; the rest stays 0.
Image threshold(const Image& mask, int opacity) {
    // Blurring works on a flat silhouette this way: with opacity 150, alpha 1 and alpha 255 both
    // become 150, so a half-transparent photo casts the same shadow as a solid one.
    return raster::point(mask, raster::make_table([opacity](int v) { return v > 0 ? opacity : 0; }));
}

// A mask of the canvas size holding `card`'s alpha at (pad, pad).
Image outline_mask(int w, int h, const Image& card, int pad) {
    // The mask starts at 0, so the margin around the card casts nothing. It has the full canvas
    // size to give the blur room to spread past the card.
    Image m(w, h, Mode::L);
    raster::paste(m, raster::alpha_band(card), pad, pad);
    return m;
}

// A layer in one colour whose every channel, alpha included, is `tint` scaled by mask / 255:
// a shadow or a glow. Blurring the mask first and tinting after gives what blurring each
// channel of the tinted layer gives, within the rounding of one step, for a quarter of the work.
Image tinted(const Image& mask, Color tint) {
    // The colour channels are scaled along with alpha. For a tint of (200, 0, 0, 255) and a mask
    // value of 150, red is (200 * 150 + 127) / 255 = 118 and alpha is 150. Mask 0 gives 0 and mask
    // 255 gives the tint unchanged.
    const int channel[4] = {tint.r, tint.g, tint.b, tint.a};
    std::vector<Image> bands;
    for (const int c : channel)
        bands.push_back(raster::point(mask, raster::make_table([c](int v) { return (c * v + 127) / 255; })));
    return raster::merge(Mode::RGBA, bands);
}

// A 1-px outline or a band drawn inward from the box corners (both inclusive).
void outline(Image& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Color c, int width) {
    // No fill is passed, so the inside of the box keeps its pixels. Corners come in as int64_t
    // because callers compute them in 64 bits, and values of this size convert to double exactly.
    raster::Draw(img).rectangle(double(x0), double(y0), double(x1), double(y1), std::nullopt, c, width);
}

void segment(raster::Draw& draw, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Color c, int width) {
    draw.line({{double(x0), double(y0)}, {double(x1), double(y1)}}, c, width);
}

}  // namespace

// The lambdas adapt functions with different parameters to one signature; an unnamed Color or int
// marks a dialog setting the row ignores. The lower bounds keep thin settings visible: InnerLine
// at width 20 gets max(2, 6) = 6, at width 3 it gets 2. apply_frame searches by id, so the row
// order matters only for display.
const std::vector<FrameRow> FRAMES = {
    {Frame::White, "흰 테두리", [](const Image& p, int w, Color c) { return solid_border(p, w, c); }},
    {Frame::Black, "검은 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(20, 20, 22, 255)); }},
    {Frame::InnerLine, "안쪽 라인",
     [](const Image& p, int w, Color c) { return inner_line(p, std::max(2, floor_div(w, 3)), c); }},
    {Frame::Rounded, "둥근 모서리", [](const Image& p, int w, Color) { return rounded(p, std::max(10, 2 * w)); }},
    {Frame::Shadow, "그림자 액자", [](const Image& p, int, Color) { return shadow(p); }},
    {Frame::Polaroid, "폴라로이드", [](const Image& p, int, Color) { return polaroid(p); }},
    {Frame::Film, "필름", [](const Image& p, int, Color) { return film(p); }},
    {Frame::Mat, "매트 액자", [](const Image& p, int w, Color) { return passepartout(p, std::max(20, 2 * w)); }},
    {Frame::Double, "이중 테두리", [](const Image& p, int w, Color c) { return double_border(p, w, c); }},
    {Frame::Neon, "네온 테두리",
     [](const Image& p, int w, Color c) {
         // White, which is also the default of apply_frame, selects the pink glow here; any other
         // colour is passed on. Width 20 gives a line of max(8, 10) = 10 pixels.
         return neon_border(p, std::max(8, floor_div(w, 2)), c == kWhite ? Color(255, 60, 200, 255) : c);
     }},
    {Frame::GradientCard, "그라데이션 카드",
     [](const Image& p, int w, Color c) { return gradient_bg(p, std::max(24, 2 * w), c); }},
    {Frame::Dashed, "점선 테두리",
     [](const Image& p, int w, Color c) { return dashed_border(p, std::max(3, floor_div(w, 3)), c); }},
    {Frame::CornerMarks, "코너 마크",
     [](const Image& p, int w, Color c) { return corner_marks(p, std::max(3, floor_div(w, 4)), c); }},
    {Frame::RoundedShadow, "둥근+그림자",
     [](const Image& p, int w, Color) { return rounded_shadow(p, std::max(16, 2 * w)); }},
    {Frame::Gold, "골드 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(212, 175, 55, 255)); }},
    {Frame::RoseGold, "로즈골드 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(232, 180, 165, 255)); }},
    {Frame::PastelPink, "파스텔핑크 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(255, 214, 224, 255)); }},
    {Frame::Sky, "하늘 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(200, 228, 255, 255)); }},
    {Frame::Mint, "민트 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(200, 240, 220, 255)); }},
    {Frame::Navy, "네이비 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(30, 42, 78, 255)); }},
    {Frame::Cream, "크림 테두리",
     [](const Image& p, int w, Color) { return solid_border(p, w, Color(250, 244, 230, 255)); }},
    {Frame::ThickWhite, "두꺼운 흰 액자",
     [](const Image& p, int w, Color) { return solid_border(p, std::max(30, 2 * w), kWhite); }},
    {Frame::ThickBlack, "두꺼운 검정 액자",
     [](const Image& p, int w, Color) { return solid_border(p, std::max(30, 2 * w), Color(18, 18, 20, 255)); }},
    {Frame::GoldMat, "골드 매트",
     [](const Image& p, int w, Color) {
         // Width 20 gives a mat of max(24, 40) = 40 pixels; widths up to 12 give 24.
         return passepartout(p, std::max(24, 2 * w), Color(244, 236, 214, 255), Color(198, 164, 92, 255));
     }},
    {Frame::BlackMat, "검정 매트",
     [](const Image& p, int w, Color) {
         return passepartout(p, std::max(24, 2 * w), Color(24, 24, 26, 255), Color(90, 90, 92, 255));
     }},
    {Frame::NeonCyan, "네온 시안",
     [](const Image& p, int w, Color) {
         return neon_border(p, std::max(8, floor_div(w, 2)), Color(60, 230, 230, 255));
     }},
    {Frame::NeonLime, "네온 라임",
     [](const Image& p, int w, Color) {
         return neon_border(p, std::max(8, floor_div(w, 2)), Color(150, 240, 60, 255));
     }},
};

// A linear search that stops at the first row with this id, so a second row with the same id would
// never be reached.
Image apply_frame(const Image& pil, Frame id, int width, Color color) {
    for (const FrameRow& row : FRAMES)
        if (row.id == id) return row.apply(pil, width, color);
    return detail::rgba(pil);
}

Image detail::rgba(const Image& pil) { return raster::convert(pil, Mode::RGBA); }

// ---- Line borders --------------------------------------------------------------------------

Image solid_border(const Image& pil, int width, Color color) {
    const Image img = detail::rgba(pil);
    const int b = std::max(0, width);
    // Called for the check alone; the result is dropped. Adding 2 * b in 64 bits lets an oversized
    // width raise the error here instead of overflowing an int.
    side(img.width() + 2 * int64_t(b));
    side(img.height() + 2 * int64_t(b));
    return raster::expand(img, b, b, b, b, color);
}

// Draws the band as separate 1-pixel rings from the outside in, so a thick band on a small photo
// stops at the centre instead of turning its corners inside out.
Image inner_line(const Image& pil, int width, Color color, int inset) {
    Image img = detail::rgba(pil);
    const int64_t w = img.width(), h = img.height();
    // Caps the inset so that a small photo still gets a ring. At 20 x 20 the cap is 18 / 2 = 9,
    // giving a ring from 9 to 10, where the default 18 would lie past the centre. With a short
    // side under 4 pixels no ring fits and the photo comes back undrawn.
    const int64_t in = std::min<int64_t>(inset, std::max<int64_t>(1, floor_div(int(std::min(w, h)) - 2, 2)));
    const int64_t n = std::max(1, width);
    // Rings with a negative inset lie wholly outside the image: they are skipped, not drawn.
    for (int64_t i = std::max<int64_t>(0, -in); i < n; ++i) {
        // Both corners are inclusive, hence the - 1: for w = 100, in = 18 and i = 0 the ring runs
        // from column 18 to column 81, leaving 18 free on either side.
        const int64_t x0 = in + i, y0 = in + i, x1 = w - 1 - in - i, y1 = h - 1 - in - i;
        if (x1 <= x0 || y1 <= y0) break;
        outline(img, x0, y0, x1, y1, color, 1);
    }
    return img;
}

Image double_border(const Image& pil, int width, Color color, Color inner) {
    const Image img = detail::rgba(pil);
    // Width 20 gives t_in = 5 and t_out = 20, so the picture grows by 25 pixels per side. The
    // lower bounds keep both bands visible even for a width of 0 or less.
    const int t_in = std::max(1, floor_div(width, 4)), t_out = std::max(2, width);
    side(img.width() + 2 * (int64_t(t_in) + t_out));
    side(img.height() + 2 * (int64_t(t_in) + t_out));
    // The inner band must be added first, since the second expand wraps whatever the first one
    // returned.
    const Image out = raster::expand(img, t_in, t_in, t_in, t_in, inner);
    return raster::expand(out, t_out, t_out, t_out, t_out, color);
}

Image dashed_border(const Image& pil, int width, Color color) {
    const Image img = detail::rgba(pil);
    // The lower bounds here and on dash also cover a width of 0 or less: dash stays at 8 or more,
    // so the loops below always advance.
    const int64_t pad = std::max<int64_t>(6, 2 * int64_t(width));
    side(img.width() + 2 * pad);
    side(img.height() + 2 * pad);
    Image out = raster::expand(img, int(pad), int(pad), int(pad), int(pad), kClear);
    const int64_t dash = std::max<int64_t>(8, 3 * int64_t(width));
    // The lines run along the middle of the margin. For a photo 100 wide and width 8, pad is 16,
    // the canvas is 132 wide and x runs from 8 to 124.
    const int64_t x0 = pad / 2, y0 = pad / 2, x1 = out.width() - pad / 2, y1 = out.height() - pad / 2;
    raster::Draw draw(out);
    // Steps of 2 * dash leave gaps as long as the dashes. With width 8, dash is 24, and in the
    // example above the dashes are 8 to 32, 56 to 80 and 104 to 124, the last cut short by the
    // min.
    for (int64_t x = x0; x < x1; x += 2 * dash) {
        const int64_t e = std::min(x + dash, x1);
        segment(draw, x, y0, e, y0, color, width);
        segment(draw, x, y1, e, y1, color, width);
    }
    for (int64_t y = y0; y < y1; y += 2 * dash) {
        const int64_t e = std::min(y + dash, y1);
        segment(draw, x0, y, x0, e, color, width);
        segment(draw, x1, y, x1, e, color, width);
    }
    return out;
}

// ---- Neon and corner marks -----------------------------------------------------------------

Image neon_border(const Image& pil, int width, Color color) {
    const Image img = detail::rgba(pil);
    // Of the three widths of margin, the inner one holds the line and the outer two leave room for
    // the glow to fade out.
    const int64_t wd = std::max(0, width), pad = 3 * wd;
    Image out = canvas(img.width() + 2 * pad, img.height() + 2 * pad, Color(18, 18, 22, 255));
    const int64_t cw = out.width(), ch = out.height();
    Image line(int(cw), int(ch), Mode::L);
    // With width 16, pad is 48 and the box starts at 32. The stroke is drawn inward, so on the
    // left it covers 32 to 47 and ends where the photo begins.
    outline(line, pad - wd, pad - wd, cw - pad + wd, ch - pad + wd, Color::grey(255), int(wd));
    // Order matters: the blurred copy goes down first, the sharp line over it, and the photo last,
    // so that glow spreading inward is covered by opaque photo pixels.
    raster::alpha_composite_at(out, tinted(raster::gaussian_blur(line, double(wd)), color), 0, 0);
    raster::alpha_composite_at(out, tinted(line, color), 0, 0);
    raster::alpha_composite_at(out, img, int(pad), int(pad));
    return out;
}

Image corner_marks(const Image& pil, int width, Color color) {
    Image img = detail::rgba(pil);
    const int w = img.width(), h = img.height(), s = std::min(w, h);
    // Sizes follow the short side, so the marks look alike in portrait and landscape. A short side
    // of 1000 gives arms of 120 pixels set 45 pixels in from the edges.
    const int len = int(s * 0.12), m = int(s * 0.045);
    struct Corner {
        int cx, cy, sx, sy;
    };
    // The signs sx and sy point the arms toward the middle of the photo: the right-hand corners
    // run left and the bottom ones run up.
    const Corner corners[] = {{m, m, 1, 1}, {w - m, m, -1, 1}, {m, h - m, 1, -1}, {w - m, h - m, -1, -1}};
    raster::Draw draw(img);
    // Two separate arms, no joint: the outer quarter of the corner square stays unpainted.
    for (const Corner& c : corners) {
        segment(draw, c.cx, c.cy, c.cx + c.sx * len, c.cy, color, width);
        segment(draw, c.cx, c.cy, c.cx, c.cy + c.sy * len, color, width);
    }
    return img;
}

// ---- Rounded cards and shadows -------------------------------------------------------------

Image rounded(const Image& pil, int radius, std::optional<Color> bg) {
    const Image img = detail::rgba(pil);
    const int w = img.width(), h = img.height();
    Image m(w, h, Mode::L);
    // The box corners are inclusive, so w - 1 and h - 1 make the shape touch the last column and
    // row. max keeps the radius at 1 or more.
    raster::Draw(m).rounded_rectangle(0, 0, w - 1, h - 1, std::max(1, radius), Color::grey(255));
    Image out(w, h, Mode::RGBA, bg.value_or(kClear));
    // The mask picks the photo inside the shape and leaves the prepared background outside it,
    // with mixed pixels only where the mask holds values in between.
    raster::paste(out, img, 0, 0, m);
    return out;
}

Image shadow(const Image& pil, int blur, int dx, int dy, Color color, int pad, std::optional<Color> bg) {
    const Image img = detail::rgba(pil);
    // The margin must hold the blur as well as the offset; what spreads further is cut at the
    // canvas edge.
    Image out = canvas(img.width() + 2 * int64_t(pad), img.height() + 2 * int64_t(pad), bg.value_or(kClear));
    const int cw = out.width(), ch = out.height();
    // The opacity goes into the mask before the blur, and the tint therefore has alpha 255. With
    // color.a = 150 the full shadow gets alpha 150; tinting with color.a as well would apply the
    // opacity twice and give 88.
    const Image sh = tinted(raster::gaussian_blur(threshold(outline_mask(cw, ch, img, pad), color.a), blur),
                            Color(color.r, color.g, color.b, 255));
    // Offsets past the canvas move the whole shadow off it; clamping them changes nothing else.
    raster::alpha_composite_at(out, sh, std::clamp(dx, -cw, cw), std::clamp(dy, -ch, ch));
    raster::alpha_composite_at(out, img, pad, pad);
    return out;
}

Image rounded_shadow(const Image& pil, int radius, std::optional<Color> bg) {
    // The background goes to shadow, not to rounded. Filled corners would be opaque, and the
    // silhouette, which is taken from alpha, would cast a square shadow.
    return shadow(rounded(pil, radius), 20, 0, 12, Color(0, 0, 0, 150), std::max(30, radius), bg);
}

Image gradient_bg(const Image& pil, int width, Color color) {
    // The corners stay transparent here, so the gradient shows through them and the shadow follows
    // the rounded outline.
    const Image card = rounded(pil, std::max(12, width));
    Image background = canvas(card.width() + 2 * int64_t(width), card.height() + 2 * int64_t(width), kWhite);
    const int top[3] = {color.r, color.g, color.b};
    const int ch = background.height();
    for (int y = 0; y < ch; ++y) {
        // t stays below 1, so the last row stops just short of the darkest shade. For a channel of
        // 200 and a height of 100, row 0 is 200, row 50 is 180 and row 99 is 160. Channels below
        // 40 fade to 0, not below.
        const double t = double(y) / ch;
        int c[3];
        for (int i = 0; i < 3; ++i) c[i] = int(top[i] * (1 - t) + std::max(0, top[i] - 40) * t);
        background.mat().row(y).setTo(cv::Scalar(c[0], c[1], c[2], 255));
    }
    // compose_card returns a reference to the local background; returning Image by value copies it
    // before the local goes away.
    return detail::compose_card(background, card, width);
}

Image& detail::compose_card(Image& bg, const Image& card, int pad) {
    // The mask takes its size from bg, so the blurred layer lines up with it and only the 12-pixel
    // drop is applied when compositing.
    const Image mask = threshold(outline_mask(bg.width(), bg.height(), card, pad), 110);
    raster::alpha_composite_at(bg, tinted(raster::gaussian_blur(mask, 18), Color(0, 0, 0, 255)), 0, 12);
    raster::alpha_composite_at(bg, card, pad, pad);
    return bg;
}

// ---- Photo mounts --------------------------------------------------------------------------

Image polaroid(const Image& pil, double ratio_bottom) {
    // This check has to come before the conversion to int64_t below, which is undefined for NaN
    // and infinity.
    if (!std::isfinite(ratio_bottom)) throw raster::Error("polaroid: the bottom ratio must be a finite number");
    const Image img = detail::rgba(pil);
    const int64_t w = img.width(), h = img.height();
    // A photo 1100 wide gets a border of 50; anything under 242 wide gets the minimum of 10.
    const int64_t bd = std::max<int64_t>(10, w / 22);
    const double foot = std::trunc(w * ratio_bottom);
    // The bound of 2^40 keeps the cast and the 64-bit sum below within range; canvas then applies
    // the real size limit. A negative foot passes here and is refused there once the height drops
    // to 0 or less.
    if (std::abs(foot) > double(int64_t(1) << 40)) throw raster::Error("polaroid: the bottom strip is too large");
    Image out = canvas(w + 2 * bd, h + bd + int64_t(foot), kWhite);
    raster::paste(out, img, int(bd), int(bd));
    return out;
}

Image film(const Image& pil) {
    const Image img = detail::rgba(pil);
    const int w = img.width(), h = img.height();
    // The strips scale with the height, and the hole sizes below with the strip and the photo
    // width. A photo of 800 x 600 gets strips of 50 pixels.
    const int pad = std::max(16, h / 12);
    Image out = canvas(w, h + 2 * int64_t(pad), Color(18, 18, 20, 255));
    raster::paste(out, img, 0, pad);
    // For 800 x 600: holes 16 wide and 21 high, one every int(41.6) = 41 pixels, 14 below the top
    // of their strip, which leaves about as much under them. The minimum hw of 6 keeps step at 15
    // or more, so the loop always ends.
    const int hw = std::max(6, int(w * 0.02)), hh = std::max(6, int(pad * 0.42));
    const int step = int(hw * 2.6);
    const int ty = int(pad * 0.29), by = h + pad + int(pad * 0.29);
    const Color hole(230, 230, 230, 255);
    raster::Draw draw(out);
    // The bound keeps hx + hw below w, so no hole is cut by the right edge: at 800 wide the last
    // one starts at 779 and ends at 795. Photos up to 21 pixels wide get no holes.
    for (int hx = step; hx < w - hw; hx += step) {
        draw.rounded_rectangle(hx, ty, hx + hw, ty + hh, hh / 3, hole);
        draw.rounded_rectangle(hx, by, hx + hw, by + hh, hh / 3, hole);
    }
    return out;
}

Image passepartout(const Image& pil, int mat, Color mat_color, Color line_color) {
    const Image img = detail::rgba(pil);
    side(img.width() + 2 * int64_t(mat));
    side(img.height() + 2 * int64_t(mat));
    Image out = raster::expand(img, mat, mat, mat, mat, mat_color);
    // For a photo 100 wide and mat 36, the photo covers columns 36 to 135 and the box 30 to 141,
    // so the line keeps the same distance on both sides. The + 5 is 6 less the 1 for the inclusive
    // corner.
    outline(out, int64_t(mat) - 6, int64_t(mat) - 6, int64_t(out.width()) - mat + 5, int64_t(out.height()) - mat + 5,
            line_color, 2);
    return out;
}

}  // namespace engines::frames
