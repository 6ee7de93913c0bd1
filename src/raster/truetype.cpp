/*
 * Turns UTF-8 text into glyph pixels on an image, through FreeType. Font::open and Font::builtin
 * build an Impl that holds one face fixed at one pixel size. To draw, layout sets pen positions,
 * anchor_offset moves the baseline, render_glyph makes a coverage mask or a colour bitmap per
 * glyph, and the composite functions blend these into the picture; measuring reuses the same first
 * steps. Positions are 26.6 fixed point, 64 units to a pixel, until a glyph is placed. FreeType
 * reuses one glyph slot per face, so the public calls that touch the face hold the Impl's mutex
 * throughout.
 */
#include "raster/truetype.h"

#include "raster/convert.h"

#include "platform/system.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace raster::detail {
extern const unsigned char kBuiltinFontData[];
extern const std::size_t kBuiltinFontSize;
}  // namespace raster::detail

namespace raster {

// ---------------------------------------------------------------------------
// UTF-8

std::u32string decode_utf8(std::string_view s) {
    // Never rejects its input: each malformed piece becomes U+FFFD and decoding goes on. A byte
    // yields at most one character, so this reserve is enough.
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t more;
        char32_t cp, least;
        if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the count of continuation bytes, its own payload bits and the
            // least code point that needs this length. E2 82 AC has more = 2, and cp goes from
            // 0x02 to 0x82 to 0x20AC, the euro sign.
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = 1;
        while (j <= more && i + j < s.size() && (static_cast<unsigned char>(s[i + j]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
            ++j;
        }
        if (j <= more) {  // cut short: the bytes read so far stand for one bad character
            out.push_back(0xFFFD);
            // j counts the lead byte and the good continuation bytes, so the byte that broke the
            // sequence is read again as a start: E2 82 41 gives U+FFFD and then A.
            i += j;
            continue;
        }
        // Overlong forms, values past U+10FFFF and surrogates fit the bit pattern but are not
        // characters: C0 AF decodes to 0x2F, below its least of 0x80, and becomes one U+FFFD.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        out.push_back(cp);
        i += more + 1;
    }
    return out;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string_view strip(std::u32string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Faces

namespace {

// FreeType reads font files through this stream so that paths with non-ASCII
// characters open on every platform.
struct FileStream {
    FT_StreamRec rec{};
    std::FILE* fp = nullptr;
};

// FreeType gives this callback two meanings. With count 0 it is a seek, where 0 means success and
// anything else failure; otherwise it returns the number of bytes read, and 0 reports a failure.
unsigned long stream_read(FT_Stream s, unsigned long offset, unsigned char* buf, unsigned long count) {
    auto* fp = static_cast<std::FILE*>(s->descriptor.pointer);
    if (!fp) return count ? 0 : 1;
    if (std::fseek(fp, long(offset), SEEK_SET) != 0) return count ? 0 : 1;
    if (count == 0) return 0;
    return static_cast<unsigned long>(std::fread(buf, 1, count, fp));
}

// Clearing the pointer makes a second close do nothing and a later read report failure.
void stream_close(FT_Stream s) {
    if (auto* fp = static_cast<std::FILE*>(s->descriptor.pointer)) std::fclose(fp);
    s->descriptor.pointer = nullptr;
}

std::string ft_message(FT_Error err) {
    const char* m = FT_Error_String(err);
    return m ? std::string(m) : "FreeType error " + std::to_string(err);
}

}  // namespace

// State of one open font. The size stays as set_size left it, which is what lets the advances and
// metrics be kept. mu guards the face, its glyph slot, the advance cache and the stroker.
struct Font::Impl {
    std::mutex mu;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    FT_Fixed stroker_radius = -1;
    std::unique_ptr<FileStream> stream;
    std::filesystem::path path;
    int px = 0;
    bool builtin = false;
    bool scalable = true;
    bool color = false;
    double scale = 1.0;  // glyph scale of a fixed-strike face (1 for outline faces)
    int ascent = 0, descent = 0;
    FT_Int32 load_flags = FT_LOAD_DEFAULT;
    std::unordered_map<FT_UInt, FT_Pos> advances;  // 26.6 in output pixels

    Impl() {
        if (FT_Error e = FT_Init_FreeType(&lib)) throw Error("FreeType could not start: " + ft_message(e));
    }
    ~Impl() {
        // The stroker and the face belong to the library, so it goes last. FT_Done_Face closes the
        // file through stream_close; fp is still set here only when open threw before it reached
        // FT_Open_Face.
        if (stroker) FT_Stroker_Done(stroker);
        if (face) FT_Done_Face(face);
        if (stream && stream->fp) std::fclose(stream->fp);
        FT_Done_FreeType(lib);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Sizes the face to px and fills in the metrics.
    void set_size(int size) {
        px = size;
        scalable = FT_IS_SCALABLE(face);
        color = FT_HAS_COLOR(face);
        if (scalable) {
            if (FT_Error e = FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)))
                throw FontError("cannot size font " + path.string() + ": " + ft_message(e));
        } else if (face->num_fixed_sizes > 0) {
            // Nearest strike, the larger one on a tie; its glyphs are scaled to the size.
            int best = 0;
            // The start value 1e300 makes the first strike win its comparison. With strikes of 20
            // and 40 ppem and a size of 30, both lie 10 away, the tie goes to 40 and scale becomes
            // 0.75.
            double best_d = 1e300, best_ppem = 0;
            for (int i = 0; i < face->num_fixed_sizes; ++i) {
                const double ppem = face->available_sizes[i].y_ppem / 64.0;
                const double d = std::abs(ppem - size);
                if (d < best_d || (d == best_d && ppem > best_ppem)) best = i, best_d = d, best_ppem = ppem;
            }
            if (FT_Error e = FT_Select_Size(face, best))
                throw FontError("cannot size font " + path.string() + ": " + ft_message(e));
            if (best_ppem <= 0) best_ppem = face->available_sizes[best].height;
            scale = size / best_ppem;
        } else {
            throw FontError("font " + path.string() + " has neither outlines nor bitmaps");
        }
        const double asc = face->size->metrics.ascender * scale / 64.0;
        const double desc = -face->size->metrics.descender * scale / 64.0;
        // Rounds up to whole rows; the 1e-6 stops floating-point noise from turning an exact 12
        // into 13.
        ascent = int(std::ceil(asc - 1e-6));
        descent = int(std::ceil(desc - 1e-6));
        load_flags = FT_LOAD_DEFAULT;
        // An outline face without colour must not answer with an embedded bitmap, which would miss
        // stroking and sub-pixel placing. A fixed-strike face has nothing but bitmaps, so it does
        // not get that flag.
        if (color) load_flags |= FT_LOAD_COLOR;
        else if (scalable) load_flags |= FT_LOAD_NO_BITMAP;
    }

    FT_Pos advance(FT_UInt index) {
        // Loading a glyph overwrites the face's slot, so call this with mu held and not while the
        // slot is still being read. A glyph that fails to load is cached with advance 0, so it is
        // not tried again here and takes no room.
        auto it = advances.find(index);
        if (it != advances.end()) return it->second;
        FT_Pos adv = 0;
        if (FT_Load_Glyph(face, index, load_flags) == 0) adv = std::llround(face->glyph->advance.x * scale);
        advances.emplace(index, adv);
        return adv;
    }

    FT_Stroker stroker_for(int width) {
        if (!stroker && FT_Stroker_New(lib, &stroker) != 0) throw Error("FreeType stroker unavailable");
        // The stroker takes a radius, so width is the growth on each side: 2 pixels give 128 in
        // 26.6 units.
        const FT_Fixed radius = FT_Fixed(width) * 64;
        if (radius != stroker_radius) {
            FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            stroker_radius = radius;
        }
        return stroker;
    }
};

Font Font::open(const std::filesystem::path& path, int px) {
    if (px < 1) throw Error("font size must be at least 1 pixel");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw FontError("no font file at " + path.string());
    auto impl = std::make_shared<Impl>();
    impl->path = path;
    impl->stream = std::make_unique<FileStream>();
    impl->stream->fp = platform::open_for_reading(path);
    if (!impl->stream->fp) throw FontError("cannot read font file " + path.string());
    // Only the length is needed; the position left at the end does not matter because stream_read
    // seeks before it reads.
    std::fseek(impl->stream->fp, 0, SEEK_END);
    const long size = std::ftell(impl->stream->fp);
    if (size <= 0) throw FontError("empty font file " + path.string());
    FT_StreamRec& rec = impl->stream->rec;
    rec.size = static_cast<unsigned long>(size);
    rec.descriptor.pointer = impl->stream->fp;
    rec.read = stream_read;
    rec.close = stream_close;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &rec;
    // FreeType closes the stream itself, also when opening fails.
    FT_Error e = FT_Open_Face(impl->lib, &args, 0, &impl->face);
    // stream_close has charge of the handle now; leaving it here would have the destructor close
    // it a second time.
    impl->stream->fp = nullptr;
    if (e) {
        impl->face = nullptr;
        throw FontError("not a readable font: " + path.string() + " (" + ft_message(e) + ")");
    }
    impl->set_size(px);
    Font f;
    f._impl = std::move(impl);
    return f;
}

Font Font::builtin() {
    auto impl = std::make_shared<Impl>();
    impl->builtin = true;
    if (FT_Error e = FT_New_Memory_Face(impl->lib, detail::kBuiltinFontData, FT_Long(detail::kBuiltinFontSize), 0,
                                        &impl->face))
        throw Error("built-in font unusable: " + ft_message(e));
    impl->set_size(kBuiltinSize);
    Font f;
    f._impl = std::move(impl);
    return f;
}

// A Font that was never opened has no Impl; the accessors below come through here and so throw
// instead of reading through null.
Font::Impl& Font::impl() const {
    if (!_impl) throw Error("no font");
    return *_impl;
}

int Font::size() const { return impl().px; }
bool Font::is_builtin() const { return impl().builtin; }
const std::filesystem::path& Font::path() const { return impl().path; }
bool Font::has_color() const { return impl().color; }
int Font::ascent() const { return impl().ascent; }
int Font::descent() const { return impl().descent; }

bool Font::has_glyph(char32_t ch) const {
    Impl& im = impl();
    std::lock_guard lock(im.mu);
    return FT_Get_Char_Index(im.face, FT_ULong(ch)) != 0;
}

// ---------------------------------------------------------------------------
// Layout and glyph images

struct FontAccess {
    static Font::Impl& impl(const Font& f) { return f.impl(); }
};

namespace {

using FImpl = Font::Impl;

struct Placed {
    FT_UInt index = 0;
    FT_Pos x = 0;  // pen position, 26.6
};

// Lays a run out from pen 0 and returns its total advance (26.6).
FT_Pos layout(FImpl& im, std::u32string_view text, std::vector<Placed>& out) {
    out.clear();
    out.reserve(text.size());
    const bool kern = FT_HAS_KERNING(im.face);
    FT_Pos pen = 0;
    FT_UInt prev = 0;
    for (char32_t ch : text) {
        const FT_UInt index = FT_Get_Char_Index(im.face, FT_ULong(ch));
        // Both glyphs must be mapped ones (index not 0). The kerning is added before the glyph is
        // placed, so it moves this glyph and those after it: a first advance of 640 and kerning of
        // -64 put the second glyph at 576.
        if (kern && prev && index) {
            FT_Vector d{};
            if (FT_Get_Kerning(im.face, prev, index, FT_KERNING_DEFAULT, &d) == 0) pen += std::llround(d.x * im.scale);
        }
        out.push_back({index, pen});
        pen += im.advance(index);
        prev = index;
    }
    return pen;
}

// Where the baseline origin lies relative to the anchor point (26.6, y down).
void anchor_offset(const FImpl& im, std::string_view anchor, FT_Pos advance, FT_Pos& dx, FT_Pos& dy) {
    if (anchor.size() != 2) throw Error("text anchor must have two letters");
    switch (anchor[0]) {
        case 'l': dx = 0; break;
        case 'm': dx = -advance / 2; break;
        case 'r': dx = -advance; break;
        default: throw Error("unknown horizontal text anchor");
    }
    switch (anchor[1]) {
        case 'a': dy = FT_Pos(im.ascent) * 64; break;
        // Half of the difference, since 64 / 2 is 32: ascent 20 and descent 6 put the baseline 448
        // units, or 7 pixels, below the anchor, and the line then reaches 13 pixels to each side
        // of it.
        case 'm': dy = FT_Pos(im.ascent - im.descent) * 32; break;
        case 's': dy = 0; break;
        case 'd': dy = -FT_Pos(im.descent) * 64; break;
        default: throw Error("unknown vertical text anchor");
    }
}

// Integer division rounds towards zero, which would shift positions left of or above the canvas
// origin one pixel inward. Here -1 and -64 both give -1, and -65 gives -2.
FT_Pos floor64(FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

// One glyph ready to blend: mask or rgba is filled, not both. x, y is the canvas pixel of its top
// left corner, which may lie outside the image.
struct GlyphImage {
    cv::Mat mask;  // CV_8UC1 coverage, or
    cv::Mat rgba;  // CV_8UC4 straight-alpha colour pixels
    int x = 0, y = 0;
    bool empty() const { return mask.empty() && rgba.empty(); }
    cv::Rect rect() const {
        const cv::Size s = mask.empty() ? rgba.size() : mask.size();
        return cv::Rect(x, y, s.width, s.height);
    }
};

// The widest and tallest a glyph of a face opened at `px` pixels may be drawn,
// in pixels. A real glyph spans an em or a few; a damaged or hostile font may
// place an outline point thousands of ems away or store a strike of any size,
// whose bitmap would take gigabytes and seconds: such a glyph is drawn as
// nothing.
double max_glyph_side(int px, int stroke) { return 16.0 * std::max(px, 1) + 2.0 * stroke + 64.0; }

// Whether a 26.6 box lies within that bound.
bool glyph_box_fits(const FT_BBox& box, int px, int stroke) {
    // The stroke counts twice because it grows the glyph on both sides. At 10 px without a stroke
    // a side may reach 224 pixels.
    const double side = max_glyph_side(px, stroke);
    return double(box.xMax - box.xMin) / 64.0 <= side && double(box.yMax - box.yMin) / 64.0 <= side;
}

// Copies an FT bitmap: BGRA (premultiplied) into `bgra`, anything else into
// 8-bit coverage `grey`; nothing for one wider or taller than `max_side`.
void copy_bitmap(FT_Library lib, const FT_Bitmap& bm, cv::Mat& grey, cv::Mat& bgra, double max_side) {
    if (bm.width == 0 || bm.rows == 0) return;
    if (double(bm.width) > max_side || double(bm.rows) > max_side) return;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        bgra.create(int(bm.rows), int(bm.width), CV_8UC4);
        for (unsigned r = 0; r < bm.rows; ++r) {
            const unsigned char* src = bm.buffer + (bm.pitch >= 0 ? r * bm.pitch : (r - bm.rows + 1) * bm.pitch);
            std::copy(src, src + bm.width * 4, bgra.ptr<unsigned char>(int(r)));
        }
        return;
    }
    FT_Bitmap conv;
    FT_Bitmap_Init(&conv);
    const FT_Bitmap* use = &bm;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
        // Formats such as 1-bit mono become one byte per pixel but keep their small range of
        // values, which the scaling below spreads to 0..255.
        if (FT_Bitmap_Convert(lib, &bm, &conv, 1) != 0) return;
        use = &conv;
    }
    // Mono has 2 levels, so 1 becomes 255; with 4 levels, 2 becomes 2 * 255 / 3 = 170.
    const int grays = use->num_grays > 1 ? use->num_grays : 256;
    grey.create(int(use->rows), int(use->width), CV_8UC1);
    for (unsigned r = 0; r < use->rows; ++r) {
        const unsigned char* src =
            use->buffer + (use->pitch >= 0 ? r * use->pitch : (int(r) - int(use->rows) + 1) * use->pitch);
        unsigned char* dst = grey.ptr<unsigned char>(int(r));
        for (unsigned c = 0; c < use->width; ++c)
            dst[c] = grays == 256 ? src[c] : static_cast<unsigned char>(src[c] * 255 / (grays - 1));
    }
    FT_Bitmap_Done(lib, &conv);
}

// Premultiplied BGRA to straight RGBA.
cv::Mat unpremultiply(const cv::Mat& bgra) {
    cv::Mat out(bgra.size(), CV_8UC4);
    for (int r = 0; r < bgra.rows; ++r) {
        const unsigned char* s = bgra.ptr<unsigned char>(r);
        unsigned char* d = out.ptr<unsigned char>(r);
        for (int c = 0; c < bgra.cols; ++c, s += 4, d += 4) {
            // Alpha 0 carries no colour and would divide by zero. Otherwise a stored 64 at alpha
            // 128 becomes (64 * 255 + 64) / 128 = 128; the cap at 255 handles colour above its
            // alpha.
            const int a = s[3];
            if (a == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            d[0] = static_cast<unsigned char>(std::min(255, (s[2] * 255 + a / 2) / a));
            d[1] = static_cast<unsigned char>(std::min(255, (s[1] * 255 + a / 2) / a));
            d[2] = static_cast<unsigned char>(std::min(255, (s[0] * 255 + a / 2) / a));
            d[3] = static_cast<unsigned char>(a);
        }
    }
    return out;
}

cv::Mat scale_bitmap(const cv::Mat& m, double s) {
    const int w = std::max(1, int(std::lround(m.cols * s)));
    const int h = std::max(1, int(std::lround(m.rows * s)));
    cv::Mat out;
    cv::resize(m, out, cv::Size(w, h), 0, 0, s < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
    if (out.channels() == 4) {  // cubic may overshoot: premultiplied colour never exceeds alpha
        for (int r = 0; r < out.rows; ++r) {
            unsigned char* p = out.ptr<unsigned char>(r);
            for (int c = 0; c < out.cols; ++c, p += 4)
                for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
        }
    }
    return out;
}

// Renders one glyph whose pen origin is at (ox, oy) in 26.6 canvas coordinates
// (y down, oy on the baseline).
GlyphImage render_glyph(FImpl& im, FT_UInt index, FT_Pos ox, FT_Pos oy, int stroke, bool want_color) {
    GlyphImage out;
    if (FT_Load_Glyph(im.face, index, im.load_flags) != 0) return out;
    FT_GlyphSlot slot = im.face->glyph;
    cv::Mat grey, bgra;
    // Plain and stroked outlines go this way and keep their sub-pixel position. Colour glyphs
    // without a stroke need the slot renderer below, and strikes have no outline to work on.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !(want_color && im.color && stroke == 0)) {
        FT_Glyph glyph = nullptr;
        // The copy belongs to this function, so every exit after this one must free it.
        if (FT_Get_Glyph(slot, &glyph) != 0) return out;
        // The outside border alone is the glyph grown by the stroke: a solid shape, holes narrowed.
        if (stroke > 0) FT_Glyph_StrokeBorder(&glyph, im.stroker_for(stroke), 0, 1);
        FT_BBox box;
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
        if (!glyph_box_fits(box, im.px, stroke)) {
            FT_Done_Glyph(glyph);
            return out;
        }
        // Whole pixels are set aside and only the remainder goes to the renderer: ox = 100 gives
        // ix = 1 and 36/64 of a pixel. The sign of y turns because FreeType's y axis points up.
        const FT_Pos ix = floor64(ox), iy = floor64(oy);
        FT_Vector origin{ox - ix * 64, -(oy - iy * 64)};
        // On success the outline is destroyed and glyph points to the new bitmap glyph; on failure
        // it is still the outline. Either way one FT_Done_Glyph remains to be made.
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, &origin, 1) != 0) {
            FT_Done_Glyph(glyph);
            return out;
        }
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        copy_bitmap(im.lib, bg->bitmap, grey, bgra, max_glyph_side(im.px, stroke));
        out.x = int(ix) + bg->left;
        out.y = int(iy) - bg->top;
        FT_Done_Glyph(glyph);
        out.mask = grey;
        return out;
    }
    // Bitmap glyphs (fixed strikes) and colour outlines (layered glyphs) are placed on whole pixels.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if (!glyph_box_fits(box, im.px, 0)) return out;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
    // A strike is stored at its own size and scaled to the face's afterwards:
    // the bound holds for the scaled glyph.
    copy_bitmap(im.lib, slot->bitmap, grey, bgra, max_glyph_side(im.px, 0) / (im.scale > 0 ? im.scale : 1.0));
    if (grey.empty() && bgra.empty()) return out;
    const double s = im.scale;
    if (s != 1.0) {
        if (!grey.empty()) grey = scale_bitmap(grey, s);
        if (!bgra.empty()) bgra = scale_bitmap(bgra, s);
    }
    // The bearings are in strike pixels and scale with the bitmap: ox = 640, bitmap_left = 8 and s
    // = 0.5 give x = 10 + 4 = 14.
    out.x = int(std::lround(ox / 64.0 + slot->bitmap_left * s));
    out.y = int(std::lround(oy / 64.0 - slot->bitmap_top * s));
    if (!bgra.empty()) {
        if (want_color) {
            out.rgba = unpremultiply(bgra);
        } else {
            // When colour is not wanted, the alpha alone serves as coverage, so the glyph becomes
            // a silhouette in the fill colour.
            cv::extractChannel(bgra, out.mask, 3);
        }
    } else {
        out.mask = grey;
    }
    return out;
}

std::vector<GlyphImage> render_run(FImpl& im, std::u32string_view text, double x, double y, std::string_view anchor,
                                   int stroke, bool want_color) {
    std::vector<Placed> placed;
    // The whole run is laid out first, because the anchor needs its total advance and measuring a
    // glyph would overwrite the slot in the middle of rendering.
    const FT_Pos total = layout(im, text, placed);
    FT_Pos dx = 0, dy = 0;
    anchor_offset(im, anchor, total, dx, dy);
    const FT_Pos x0 = FT_Pos(std::llround(x * 64)) + dx;
    const FT_Pos base = FT_Pos(std::llround(y * 64)) + dy;
    std::vector<GlyphImage> glyphs;
    glyphs.reserve(placed.size());
    for (const Placed& p : placed) {
        GlyphImage g = render_glyph(im, p.index, x0 + p.x, base, stroke, want_color);
        if (!g.empty()) glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// ---------------------------------------------------------------------------
// Compositing

// Straight-alpha "over" of colour (r, g, b) at alpha sa (0..255) onto one pixel.
inline void over(Mode mode, uint8_t* p, int r, int g, int b, int sa) {
    // Callers pass sa above 0, which keeps oa below from being 0. L and LA take r alone as the
    // grey value.
    const int inv = 255 - sa;
    switch (mode) {
        case Mode::RGB:
            p[0] = uint8_t((r * sa + p[0] * inv + 127) / 255);
            p[1] = uint8_t((g * sa + p[1] * inv + 127) / 255);
            p[2] = uint8_t((b * sa + p[2] * inv + 127) / 255);
            return;
        case Mode::L: p[0] = uint8_t((r * sa + p[0] * inv + 127) / 255); return;
        case Mode::RGBA:
        case Mode::LA: {
            const int n = mode == Mode::RGBA ? 3 : 1;
            const int da = p[n];
            // An opaque source hides what was there, and the colour under alpha 0 means nothing,
            // so in both cases the pixel is replaced.
            if (sa == 255 || da == 0) {
                p[0] = uint8_t(r);
                if (n == 3) p[1] = uint8_t(g), p[2] = uint8_t(b);
                p[n] = uint8_t(sa);
                return;
            }
            // At sa = da = 128, inv is 127 and oa is 32640 + 16256 = 48896, so the new alpha is
            // 192. A source of 255 over 0 then gives 170, each side weighted by its share of oa.
            // The sums stay below 17 million and fit an int.
            const int oa = sa * 255 + da * inv;  // alpha times 255
            const int src[3] = {r, g, b};
            for (int k = 0; k < n; ++k) p[k] = uint8_t((src[k] * sa * 255 + p[k] * da * inv + oa / 2) / oa);
            p[n] = uint8_t((oa + 127) / 255);
            return;
        }
        default: throw Error("text cannot be drawn on a " + std::string(mode_name(mode)) + " image");
    }
}

void check_drawable(const Image& img) {
    // Run before anything is rendered, so an unsuitable mode is refused even for empty text and
    // the image stays as it was.
    switch (img.mode()) {
        case Mode::RGB:
        case Mode::RGBA:
        case Mode::L:
        case Mode::LA: return;
        default: throw Error("text cannot be drawn on a " + std::string(img.mode_name()) + " image");
    }
}

// One run's coverage is merged first (the strongest coverage wins where glyphs
// overlap) and composited once, so touching outlines do not darken each other.
void composite_masks(Image& img, const std::vector<GlyphImage>& glyphs, Color c) {
    cv::Rect box;
    bool any = false;
    for (const GlyphImage& g : glyphs) {
        if (g.mask.empty()) continue;
        box = any ? (box | g.rect()) : g.rect();
        any = true;
    }
    if (!any) return;
    const cv::Rect clip = box & cv::Rect(0, 0, img.width(), img.height());
    if (clip.empty()) return;
    cv::Mat run(clip.size(), CV_8UC1, cv::Scalar(0));
    for (const GlyphImage& g : glyphs) {
        if (g.mask.empty()) continue;
        const cv::Rect r = g.rect() & clip;
        if (r.empty()) continue;
        // src and dst are views into the mask and the run, shifted from canvas coordinates: a
        // glyph at x = -3 is read from its column 3 on.
        cv::Mat src = g.mask(cv::Rect(r.x - g.x, r.y - g.y, r.width, r.height));
        cv::Mat dst = run(cv::Rect(r.x - clip.x, r.y - clip.y, r.width, r.height));
        cv::max(dst, src, dst);
    }
    const Mode mode = img.mode();
    const int bpp = img.channels();
    for (int yy = 0; yy < run.rows; ++yy) {
        const uint8_t* m = run.ptr<uint8_t>(yy);
        uint8_t* p = img.row(clip.y + yy) + clip.x * bpp;
        for (int xx = 0; xx < run.cols; ++xx, p += bpp) {
            if (!m[xx]) continue;
            const int sa = (m[xx] * c.a + 127) / 255;
            if (sa) over(mode, p, c.r, c.g, c.b, sa);
        }
    }
}

// Glyphs are blended one by one in text order with their own colours, so overlaps build up; of the
// fill only the alpha has a say, as fade.
void composite_colour(Image& img, const std::vector<GlyphImage>& glyphs, uint8_t fade) {
    const Mode mode = img.mode();
    const int bpp = img.channels();
    const cv::Rect bounds(0, 0, img.width(), img.height());
    for (const GlyphImage& g : glyphs) {
        if (g.rgba.empty()) continue;
        const cv::Rect r = g.rect() & bounds;
        for (int yy = r.y; yy < r.y + r.height; ++yy) {
            const uint8_t* s = g.rgba.ptr<uint8_t>(yy - g.y) + (r.x - g.x) * 4;
            uint8_t* p = img.row(yy) + r.x * bpp;
            for (int xx = 0; xx < r.width; ++xx, s += 4, p += bpp) {
                const int sa = (s[3] * fade + 127) / 255;
                if (!sa) continue;
                if (mode == Mode::L || mode == Mode::LA) over(mode, p, luma(s[0], s[1], s[2]), 0, 0, sa);
                else over(mode, p, s[0], s[1], s[2], sa);
            }
        }
    }
}

}  // namespace

double Font::getlength(std::u32string_view text) const {
    Impl& im = impl();
    std::lock_guard lock(im.mu);
    std::vector<Placed> placed;
    return layout(im, text, placed) / 64.0;
}

TextBox Font::getbbox(std::u32string_view text, int stroke_width, std::string_view anchor) const {
    Impl& im = impl();
    std::lock_guard lock(im.mu);
    // Renders the run with its anchor point at (0, 0) and joins the glyph bitmaps' rectangles, so
    // the box follows the ink, not the advances, and is relative to the anchor.
    const auto glyphs = render_run(im, text, 0.0, 0.0, anchor, std::max(0, stroke_width), im.color);
    // Text without ink gets an empty box at the run's left edge: anchor "rs" and an advance of 640
    // give x = -10.
    if (glyphs.empty()) {
        std::vector<Placed> placed;
        FT_Pos dx = 0, dy = 0;
        anchor_offset(im, anchor, layout(im, text, placed), dx, dy);
        const int x = int(floor64(dx));
        return TextBox{x, 0, x, 0};
    }
    cv::Rect box = glyphs.front().rect();
    for (const GlyphImage& g : glyphs) box |= g.rect();
    return TextBox{box.x, box.y, box.x + box.width, box.y + box.height};
}

void draw_text(Image& img, double x, double y, std::u32string_view text, const Font& font, const TextStyle& style) {
    check_drawable(img);
    FImpl& im = FontAccess::impl(font);
    std::lock_guard lock(im.mu);
    const bool color = style.embedded_color && im.color;
    const int sw = std::max(0, style.stroke_width);
    const Color stroke = style.stroke_fill.value_or(style.fill);
    if (sw > 0) {
        const auto outlined = render_run(im, text, x, y, style.anchor, sw, color);
        // The outline goes down first and the glyph bodies on top of it. Glyphs that came back in
        // colour have no mask and are left out here; the second pass draws them.
        composite_masks(img, outlined, stroke);
        if (stroke == style.fill) {  // the outline already covers every glyph in that colour
            composite_colour(img, outlined, style.fill.a);
            // A second pass would lay a translucent fill down twice: on a transparent pixel, alpha
            // 128 would grow to 192.
            return;
        }
    }
    const auto glyphs = render_run(im, text, x, y, style.anchor, 0, color);
    composite_masks(img, glyphs, style.fill);
    composite_colour(img, glyphs, style.fill.a);
}

}  // namespace raster
