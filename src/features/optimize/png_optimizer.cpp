// The optimiser reads the PNG with libpng into one canonical form (RGBA, 8 or
// 16 bits a sample), chooses how to store it again, and writes the new file
// itself: filtering, deflating and the chunk stream are done here, so that
// every trial can be measured. libpng reads the result back for the final
// comparison, which is what makes the whole thing safe to hand out.
#include "features/optimize/png_optimizer.h"

#include "platform/system.h"
#include "raster/codec.h"
#include "raster/parallel.h"
#include "raster/png_limits.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace features::optimize::png_optimizer {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

void put_be32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// ---------------------------------------------------------------------------
// The chunk stream of the input

struct Chunk {
    std::string type;
    std::string data;
};

// Chunks that change how the picture is shown, in the order they are written
// back (all of them may stand before PLTE and IDAT).
constexpr std::array<const char*, 5> kKeptBeforePalette = {"gAMA", "cHRM", "cICP", "sRGB", "iCCP"};
constexpr std::array<const char*, 2> kKeptAfterPalette = {"pHYs", "eXIf"};

struct SourceChunks {
    std::vector<Chunk> kept;
    bool animated = false;
};

bool exif_turns_picture(const std::string& data) {
    std::string exif = data;
    if (exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0) exif.erase(0, 6);
    try {
        const auto o = raster::exif_orientation(exif);
        return o && *o != 1;
    } catch (const std::exception&) {
        return false;
    }
}

SourceChunks scan_chunks(const std::string& png) {
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) throw raster::Error("not a PNG file");
    SourceChunks out;
    size_t pos = 8;
    while (png.size() - pos >= 12) {
        const uint32_t len = be32(png.data() + pos);
        if (len > png.size() - pos - 12) break;  // truncated: libpng decides what that means
        std::string type = png.substr(pos + 4, 4);
        const char* body = png.data() + pos + 8;
        const uint32_t crc = be32(body + len);
        pos += 12 + size_t(len);
        if (type == "IEND") break;
        if (type == "acTL") out.animated = true;
        const bool listed =
            std::any_of(kKeptBeforePalette.begin(), kKeptBeforePalette.end(),
                        [&](const char* t) { return type == t; }) ||
            std::any_of(kKeptAfterPalette.begin(), kKeptAfterPalette.end(), [&](const char* t) { return type == t; });
        if (!listed) continue;
        uLong check = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        check = crc32(check, reinterpret_cast<const Bytef*>(body), len);
        if (check != crc) continue;  // a damaged ancillary chunk is dropped, as readers do
        if (std::any_of(out.kept.begin(), out.kept.end(), [&](const Chunk& c) { return c.type == type; })) continue;
        std::string data(body, len);
        if (type == "eXIf" && !exif_turns_picture(data)) continue;
        out.kept.push_back({std::move(type), std::move(data)});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Decoding into the canonical form

struct Pixels {
    uint32_t width = 0, height = 0;
    int depth = 8;       // bits per sample: 8 or 16 (big-endian samples)
    Bytes rgba;          // four samples per pixel
    char icc_space = 0;  // 'G' grey profile, 'C' colour profile, 0 none accepted
    int source_color_type = 0, source_depth = 0;
};

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::string* in = nullptr;
    size_t pos = 0;
    Pixels* out = nullptr;
    bool too_large = false;
    char message[200] = {};
    std::vector<png_bytep> rows;
};

void on_read_error(png_structp png, png_const_charp msg) {
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg);
    png_longjmp(png, 1);
}

void on_read_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    if (s->in->size() - s->pos < length) png_error(png, "image file is truncated");
    std::memcpy(data, s->in->data() + s->pos, length);
    s->pos += length;
}

// The three phases each set their own jump target; nothing with a destructor
// lives in their frames.
bool read_header(ReadState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, read_from_memory);
    raster::limit_png_reader(s.png);
    png_set_benign_errors(s.png, 1);
    png_read_info(s.png, s.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(s.png, s.info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    if (!fits(w, h, depth == 16 ? 16 : 8)) {
        s.too_large = true;
        return false;
    }
    if (int64_t(png_get_rowbytes(s.png, s.info)) * h > raster::png_inflate_bound(*s.in))
        png_error(s.png, "image data is too short for the image size");
    s.out->source_color_type = color;
    s.out->source_depth = depth;
    const bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    png_set_expand(s.png);  // palette to RGB, 1/2/4-bit grey to 8 bits, tRNS to alpha
    if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
    if (!(color & PNG_COLOR_MASK_ALPHA) && !trns) png_set_add_alpha(s.png, 0xffff, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_channels(s.png, s.info) != 4) png_error(s.png, "unexpected PNG layout");
    s.out->width = w;
    s.out->height = h;
    s.out->depth = png_get_bit_depth(s.png, s.info) == 16 ? 16 : 8;
    if (png_get_rowbytes(s.png, s.info) != size_t(w) * 4 * (s.out->depth / 8))
        png_error(s.png, "unexpected PNG row layout");

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_len = 0;
    if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &profile_len) && profile_len >= 20)
        s.out->icc_space = std::memcmp(profile + 16, "GRAY", 4) == 0 ? 'G' : 'C';
    return true;
}

bool read_rows(ReadState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, s.rows.data());
    return true;
}

// What follows the picture is not needed; a file cut short after its last
// picture row still has all of its pixels.
void read_end(ReadState& s) {
    if (setjmp(png_jmpbuf(s.png))) return;
    png_read_end(s.png, nullptr);
}

Pixels decode(const std::string& png) {
    if (raster::png_inflate_bound(png) < 0) throw raster::Error("damaged PNG file: a chunk is longer than the file");
    Pixels px;
    ReadState s;
    s.in = &png;
    s.out = &px;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_read_error, on_read_warning);
    if (!s.png) throw raster::Error("out of memory reading PNG");
    s.info = png_create_info_struct(s.png);
    bool ok = s.info && read_header(s);
    if (ok) {
        try {
            px.rgba.resize(size_t(px.width) * px.height * 4 * (px.depth / 8));
        } catch (const std::bad_alloc&) {
            png_destroy_read_struct(&s.png, &s.info, nullptr);
            throw raster::Error("out of memory reading PNG");
        }
        const size_t stride = size_t(px.width) * 4 * (px.depth / 8);
        s.rows.resize(px.height);
        for (uint32_t y = 0; y < px.height; ++y) s.rows[y] = px.rgba.data() + y * stride;
        ok = read_rows(s);
        if (ok) read_end(s);
    }
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (s.too_large) require_fits(0, 0, 8);
    if (!ok) throw raster::Error(std::string("damaged PNG file: ") + s.message);
    return px;
}

// 16-bit samples whose two bytes agree are 8-bit samples scaled by 257.
bool reduce_to_8_bits(Pixels& px) {
    if (px.depth != 16) return false;
    const size_t n = px.rgba.size() / 2;
    const uint8_t* p = px.rgba.data();
    for (size_t i = 0; i < n; ++i)
        if (p[2 * i] != p[2 * i + 1]) return false;
    for (size_t i = 0; i < n; ++i) px.rgba[i] = px.rgba[2 * i];
    px.rgba.resize(n);
    px.rgba.shrink_to_fit();
    px.depth = 8;
    return true;
}

// ---------------------------------------------------------------------------
// What the pixels need

// A small open-addressing map from RGBA (as one word) to a palette index.
class ColourMap {
public:
    ColourMap() { _slots.fill(Slot{0, -1}); }
    // The index of `c`, or -1.
    int find(uint32_t c) const {
        for (uint32_t h = hash(c);; h = (h + 1) & kMask) {
            const Slot& s = _slots[h];
            if (s.index < 0) return -1;
            if (s.key == c) return s.index;
        }
    }
    // Inserts `c` with `index` (only when absent; at most 257 entries are ever stored).
    void insert(uint32_t c, int index) {
        uint32_t h = hash(c);
        while (_slots[h].index >= 0) h = (h + 1) & kMask;
        _slots[h] = Slot{c, int16_t(index)};
    }

private:
    static constexpr uint32_t kMask = 1023;
    static uint32_t hash(uint32_t c) { return (c * 0x9E3779B1u) >> 22; }
    struct Slot {
        uint32_t key;
        int16_t index;
    };
    std::array<Slot, 1024> _slots;
};

uint32_t load_pixel(const uint8_t* p) {
    uint32_t c;
    std::memcpy(&c, p, 4);
    return c;
}
// Byte order of the word is the memory order R, G, B, A.
uint8_t red(uint32_t c) { return uint8_t(c); }
uint8_t green(uint32_t c) { return uint8_t(c >> 8); }
uint8_t blue(uint32_t c) { return uint8_t(c >> 16); }
uint8_t alpha(uint32_t c) { return uint8_t(c >> 24); }
constexpr uint32_t kRgbMask = 0x00ffffff;

struct Analysis {
    bool opaque = true;
    bool grey = true;
    bool binary_alpha = true;  // every alpha is 0 or 255
    std::bitset<256> grey_levels;
    bool few = true;                // at most 256 distinct RGBA colours
    std::vector<uint32_t> colours;  // first-appearance order (when few)
    std::vector<uint64_t> counts;
    std::optional<uint32_t> key;  // RGB of the only transparent colour, found in no opaque pixel
};

Analysis analyse(const Pixels& px) {
    Analysis a;
    ColourMap map;
    const size_t n = size_t(px.width) * px.height;
    const uint8_t* p = px.rgba.data();
    uint32_t last = 0;
    int last_index = -1;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = load_pixel(p + 4 * i);
        if (c == last && last_index >= 0) {
            a.counts[size_t(last_index)]++;
            continue;
        }
        const uint8_t al = alpha(c);
        if (al != 255) {
            a.opaque = false;
            if (al != 0) a.binary_alpha = false;
        }
        if (a.grey) {
            if (red(c) == green(c) && green(c) == blue(c))
                a.grey_levels.set(red(c));
            else
                a.grey = false;
        }
        if (!a.few) {
            last = c;
            last_index = -1;
            continue;
        }
        int index = map.find(c);
        if (index < 0) {
            if (a.colours.size() == 256) {
                a.few = false;
                a.colours.clear();
                a.counts.clear();
                last_index = -1;
                continue;
            }
            index = int(a.colours.size());
            map.insert(c, index);
            a.colours.push_back(c);
            a.counts.push_back(0);
        }
        a.counts[size_t(index)]++;
        last = c;
        last_index = index;
    }

    if (!a.opaque && a.binary_alpha) {
        std::optional<uint32_t> t;
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            const uint32_t c = load_pixel(p + 4 * i);
            if (alpha(c) == 0) {
                if (!t)
                    t = c & kRgbMask;
                else if ((c & kRgbMask) != *t)
                    ok = false;
            }
        }
        for (size_t i = 0; i < n && ok; ++i) {
            const uint32_t c = load_pixel(p + 4 * i);
            if (alpha(c) == 255 && (c & kRgbMask) == *t) ok = false;
        }
        if (ok) a.key = t;
    }
    return a;
}

// The smallest grey depth whose levels hold every grey level used.
int grey_depth(const std::bitset<256>& levels) {
    for (int d : {1, 2, 4}) {
        const int step = 255 / ((1 << d) - 1);
        bool fits = true;
        for (int v = 0; v < 256 && fits; ++v)
            if (levels[size_t(v)] && v % step != 0) fits = false;
        if (fits) return d;
    }
    return 8;
}

// ---------------------------------------------------------------------------
// Ways of storing the picture

enum ColorType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct Layout {
    int color_type = kRgba;
    int depth = 8;
    std::string plte, trns;         // chunk contents, when present
    std::vector<uint32_t> palette;  // palette entries as RGBA words

    int bits_per_pixel() const {
        const int samples = color_type == kGrey || color_type == kPalette ? 1
                            : color_type == kGreyAlpha                    ? 2
                            : color_type == kRgb                          ? 3
                                                                          : 4;
        return samples * depth;
    }
    // Bytes per complete pixel, as the filters count them (at least 1).
    int filter_bpp() const { return std::max(1, bits_per_pixel() / 8); }
    size_t row_bytes(uint32_t width) const { return (size_t(width) * bits_per_pixel() + 7) / 8; }
};

std::string trns_key(int color_type, int depth, uint32_t rgb, const Pixels& px, size_t key_pixel) {
    std::string t;
    auto put16 = [&](unsigned v) {
        t += char(v >> 8);
        t += char(v);
    };
    if (px.depth == 16) {
        const uint8_t* s = px.rgba.data() + key_pixel * 8;
        if (color_type == kGrey)
            put16(unsigned(s[0]) << 8 | s[1]);
        else
            for (int k = 0; k < 3; ++k) put16(unsigned(s[2 * k]) << 8 | s[2 * k + 1]);
        return t;
    }
    if (color_type == kGrey)
        put16(unsigned(red(rgb)) / (255 / ((1 << depth) - 1)));
    else {
        put16(red(rgb));
        put16(green(rgb));
        put16(blue(rgb));
    }
    return t;
}

enum class PaletteOrder { Luma, Frequency, Appearance };

Layout palette_layout(const Analysis& a, PaletteOrder order) {
    std::vector<size_t> idx(a.colours.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    auto luma = [&](uint32_t c) { return 299 * red(c) + 587 * green(c) + 114 * blue(c); };
    // Entries with alpha go first, so that tRNS stops at the last of them.
    std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) {
        const uint32_t cx = a.colours[x], cy = a.colours[y];
        const bool ox = alpha(cx) == 255, oy = alpha(cy) == 255;
        if (ox != oy) return !ox;
        switch (order) {
        case PaletteOrder::Luma:
            if (!ox && alpha(cx) != alpha(cy)) return alpha(cx) < alpha(cy);
            if (luma(cx) != luma(cy)) return luma(cx) < luma(cy);
            return (cx & kRgbMask) < (cy & kRgbMask);
        case PaletteOrder::Frequency: return a.counts[x] > a.counts[y];
        case PaletteOrder::Appearance: return false;
        }
        return false;
    });
    Layout l;
    l.color_type = kPalette;
    const size_t n = idx.size();
    l.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    for (size_t i : idx) {
        const uint32_t c = a.colours[i];
        l.palette.push_back(c);
        l.plte += char(red(c));
        l.plte += char(green(c));
        l.plte += char(blue(c));
        if (alpha(c) != 255) l.trns += char(alpha(c));
    }
    return l;
}

struct Candidates {
    std::vector<Layout> direct;   // grey, grey+alpha, RGB or RGBA forms
    std::vector<Layout> palette;  // palette forms, one per ordering
};

// Finds the first transparent pixel (the key colour's position in 16-bit pictures).
size_t first_transparent(const Pixels& px) {
    const size_t n = size_t(px.width) * px.height, bytes = px.depth / 8;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = px.rgba.data() + i * 4 * bytes;
        if (s[3 * bytes] == 0 && (bytes == 1 || s[3 * bytes + 1] == 0)) return i;
    }
    return 0;
}

struct Analysis16 {
    bool opaque = true, grey = true, keyable = false;
};

Analysis16 analyse16(const Pixels& px) {
    Analysis16 a;
    const size_t n = size_t(px.width) * px.height;
    auto sample = [&](size_t i, int k) {
        const uint8_t* s = px.rgba.data() + i * 8 + 2 * k;
        return unsigned(s[0]) << 8 | s[1];
    };
    bool binary = true;
    for (size_t i = 0; i < n; ++i) {
        const unsigned al = sample(i, 3);
        if (al != 65535) {
            a.opaque = false;
            if (al != 0) binary = false;
        }
        if (a.grey && !(sample(i, 0) == sample(i, 1) && sample(i, 1) == sample(i, 2))) a.grey = false;
    }
    if (!a.opaque && binary) {
        const size_t t = first_transparent(px);
        auto same_rgb = [&](size_t i) { return std::memcmp(px.rgba.data() + i * 8, px.rgba.data() + t * 8, 6) == 0; };
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            const bool transparent = sample(i, 3) == 0;
            if (transparent != same_rgb(i)) ok = false;
        }
        a.keyable = ok;
    }
    return a;
}

Candidates candidates(const Pixels& px, int palette_orders) {
    Candidates c;
    // A grey profile needs a grey colour type, a colour profile a colour one.
    const bool grey_allowed = px.icc_space != 'C';
    const bool colour_allowed = px.icc_space != 'G';
    if (px.depth == 16) {
        const Analysis16 a = analyse16(px);
        const bool grey = a.grey && grey_allowed;
        Layout l;
        l.depth = 16;
        if (a.opaque || a.keyable) {
            l.color_type = grey ? kGrey : kRgb;
            if (a.keyable) l.trns = trns_key(l.color_type, 16, 0, px, first_transparent(px));
        } else
            l.color_type = grey ? kGreyAlpha : kRgba;
        c.direct.push_back(l);
        return c;
    }

    const Analysis a = analyse(px);
    if (a.grey && grey_allowed) {
        Layout l;
        if (a.opaque || a.key) {
            l.color_type = kGrey;
            l.depth = grey_depth(a.grey_levels);
            if (a.key) l.trns = trns_key(kGrey, l.depth, *a.key, px, 0);
        } else
            l.color_type = kGreyAlpha;
        c.direct.push_back(l);
    } else {
        // (Colour pixels under a grey profile do not pass libpng's checks.)
        Layout l;
        if (a.opaque || a.key) {
            l.color_type = kRgb;
            if (a.key) l.trns = trns_key(kRgb, 8, *a.key, px, 0);
        } else
            l.color_type = kRgba;
        c.direct.push_back(l);
    }
    if (a.few && colour_allowed) {
        const PaletteOrder orders[] = {PaletteOrder::Luma, PaletteOrder::Frequency, PaletteOrder::Appearance};
        for (int i = 0; i < std::clamp(palette_orders, 1, 3); ++i) c.palette.push_back(palette_layout(a, orders[i]));
    }
    return c;
}

// The rows of the picture in `layout`, without filter bytes.
Bytes pack(const Pixels& px, const Layout& l) {
    const size_t rb = l.row_bytes(px.width);
    Bytes out(rb * px.height, 0);
    const size_t n = px.width;
    if (px.depth == 16) {
        const int k = l.color_type == kGrey ? 1 : l.color_type == kGreyAlpha ? 2 : l.color_type == kRgb ? 3 : 4;
        static constexpr int kPick[5][4] = {{}, {0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
        for (uint32_t y = 0; y < px.height; ++y) {
            const uint8_t* src = px.rgba.data() + size_t(y) * n * 8;
            uint8_t* dst = out.data() + y * rb;
            for (size_t x = 0; x < n; ++x)
                for (int j = 0; j < k; ++j) {
                    *dst++ = src[x * 8 + 2 * kPick[k][j]];
                    *dst++ = src[x * 8 + 2 * kPick[k][j] + 1];
                }
        }
        return out;
    }
    ColourMap map;
    for (size_t i = 0; i < l.palette.size(); ++i) map.insert(l.palette[i], int(i));
    for (uint32_t y = 0; y < px.height; ++y) {
        const uint8_t* src = px.rgba.data() + size_t(y) * n * 4;
        uint8_t* dst = out.data() + y * rb;
        switch (l.color_type) {
        case kRgba: std::memcpy(dst, src, n * 4); break;
        case kRgb:
            for (size_t x = 0; x < n; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
            break;
        case kGreyAlpha:
            for (size_t x = 0; x < n; ++x) {
                dst[2 * x] = src[4 * x];
                dst[2 * x + 1] = src[4 * x + 3];
            }
            break;
        case kGrey:
            if (l.depth == 8) {
                for (size_t x = 0; x < n; ++x) dst[x] = src[4 * x];
            } else {
                const int step = 255 / ((1 << l.depth) - 1), per_byte = 8 / l.depth;
                for (size_t x = 0; x < n; ++x) {
                    const int v = src[4 * x] / step;
                    dst[x / per_byte] |= uint8_t(v << (8 - l.depth * (1 + int(x % per_byte))));
                }
            }
            break;
        case kPalette: {
            const int per_byte = 8 / l.depth;
            uint32_t last = ~0u;
            int index = 0;
            for (size_t x = 0; x < n; ++x) {
                const uint32_t c = load_pixel(src + 4 * x);
                if (c != last) {
                    index = map.find(c);
                    last = c;
                }
                if (l.depth == 8)
                    dst[x] = uint8_t(index);
                else
                    dst[x / per_byte] |= uint8_t(index << (8 - l.depth * (1 + int(x % per_byte))));
            }
            break;
        }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Filtering

enum class Strategy { None, Sub, Up, Average, Paeth, MinSum, Entropy, Brute };

void filter_row(int f, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
    const size_t b = size_t(bpp);
    switch (f) {
    case 0: std::memcpy(out, cur, n); break;
    case 1:
        std::memcpy(out, cur, std::min(b, n));
        for (size_t i = b; i < n; ++i) out[i] = uint8_t(cur[i] - cur[i - b]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < std::min(b, n); ++i) out[i] = uint8_t(cur[i] - (prev[i] >> 1));
        for (size_t i = b; i < n; ++i) out[i] = uint8_t(cur[i] - ((unsigned(cur[i - b]) + prev[i]) >> 1));
        break;
    default:
        for (size_t i = 0; i < std::min(b, n); ++i) out[i] = uint8_t(cur[i] - prev[i]);
        for (size_t i = b; i < n; ++i) {
            const int a = cur[i - b], up = prev[i], c = prev[i - b];
            const int p = a + up - c;
            const int pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
            const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
            out[i] = uint8_t(cur[i] - pred);
        }
        break;
    }
}

uint64_t signed_sum(const uint8_t* p, size_t n) {
    uint64_t s = 0;
    for (size_t i = 0; i < n; ++i) s += uint64_t(std::abs(int(int8_t(p[i]))));
    return s;
}

// Smaller is better: minus the sum of c log c over the byte histogram.
double entropy_score(const uint8_t* p, size_t n) {
    std::array<uint32_t, 256> hist{};
    for (size_t i = 0; i < n; ++i) hist[p[i]]++;
    double s = 0;
    for (uint32_t c : hist)
        if (c > 1) s -= double(c) * std::log2(double(c));
    return s;
}

// The filter that each of `strategies` (none of them Brute) gives the rows
// [y0, y1), found in one pass; one byte a row, written to out[k][y]. Every
// row's choice depends on that row alone, so bands of rows can be chosen apart.
void choose_filters(const Bytes& raw, size_t rb, uint32_t y0, uint32_t y1, int bpp,
                    const std::vector<Strategy>& strategies, std::vector<Bytes>& out) {
    std::array<Bytes, 5> row;
    for (auto& r : row) r.resize(rb);
    const Bytes zero(rb, 0);
    bool all = false;
    for (Strategy s : strategies) all = all || s == Strategy::MinSum || s == Strategy::Entropy;
    for (uint32_t y = y0; y < y1 && all; ++y) {
        const uint8_t* cur = raw.data() + y * rb;
        const uint8_t* prev = y ? cur - rb : zero.data();
        for (int f = 0; f < 5; ++f) filter_row(f, cur, prev, rb, bpp, row[size_t(f)].data());
        for (size_t k = 0; k < strategies.size(); ++k) {
            int f = 0;
            if (strategies[k] == Strategy::MinSum) {
                uint64_t best = std::numeric_limits<uint64_t>::max();
                for (int g = 0; g < 5; ++g)
                    if (const uint64_t s = signed_sum(row[size_t(g)].data(), rb); s < best) best = s, f = g;
            } else if (strategies[k] == Strategy::Entropy) {
                double best = std::numeric_limits<double>::max();
                for (int g = 0; g < 5; ++g)
                    if (const double s = entropy_score(row[size_t(g)].data(), rb); s < best) best = s, f = g;
            } else {
                f = int(strategies[k]);
            }
            out[k][y] = uint8_t(f);
        }
    }
    if (!all)
        for (size_t k = 0; k < strategies.size(); ++k)
            std::fill(out[k].begin() + y0, out[k].begin() + y1, uint8_t(strategies[k]));
}

// The filtered stream of the rows [y0, y1): every row behind the filter byte
// `choice` gives it.
Bytes apply_filters(const Bytes& raw, size_t rb, uint32_t y0, uint32_t y1, int bpp, const Bytes& choice) {
    Bytes out((rb + 1) * (y1 - y0));
    const Bytes zero(rb, 0);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* cur = raw.data() + y * rb;
        uint8_t* dst = out.data() + (y - y0) * (rb + 1);
        dst[0] = choice[y];
        filter_row(choice[y], cur, y ? cur - rb : zero.data(), rb, bpp, dst + 1);
    }
    return out;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

Compressor make_compressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c) throw raster::Error("out of memory compressing PNG");
    return c;
}

// Per row, the filter whose row deflates smallest after the few rows chosen
// just before it.
Bytes choose_brute(const Bytes& raw, size_t rb, uint32_t h, int bpp) {
    Bytes choice(h);
    std::array<Bytes, 5> row;
    for (auto& r : row) r.resize(rb);
    const Bytes zero(rb, 0);
    const size_t context_rows = std::clamp<size_t>(16384 / (rb + 1), 1, 4);
    std::deque<Bytes> context;  // the last rows as filtered, filter byte first
    Compressor comp = make_compressor(1);
    Bytes trial, packed(libdeflate_deflate_compress_bound(comp.get(), (context_rows + 1) * (rb + 1)));
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* cur = raw.data() + y * rb;
        const uint8_t* prev = y ? cur - rb : zero.data();
        size_t best = std::numeric_limits<size_t>::max();
        int best_f = 0;
        for (int f = 0; f < 5; ++f) {
            filter_row(f, cur, prev, rb, bpp, row[size_t(f)].data());
            trial.clear();
            for (const Bytes& line : context) trial.insert(trial.end(), line.begin(), line.end());
            trial.push_back(uint8_t(f));
            trial.insert(trial.end(), row[size_t(f)].begin(), row[size_t(f)].end());
            const size_t n =
                libdeflate_deflate_compress(comp.get(), trial.data(), trial.size(), packed.data(), packed.size());
            if (n != 0 && n < best) best = n, best_f = f;
        }
        choice[y] = uint8_t(best_f);
        Bytes line(rb + 1);
        line[0] = uint8_t(best_f);
        std::memcpy(line.data() + 1, row[size_t(best_f)].data(), rb);
        context.push_back(std::move(line));
        if (context.size() > context_rows) context.pop_front();
    }
    return choice;
}

// ---------------------------------------------------------------------------
// Deflating

// Runs fn(i) for i in [0, n) as tasks on the shared worker threads, beside
// the tasks of files optimised on other threads; every job runs, then the
// first failure is rethrown.
template <class F>
void parallel(size_t n, F&& fn) {
    std::exception_ptr failure;
    std::mutex guard;
    raster::parallel_tasks(n, [&](size_t i) {
        try {
            fn(i);
        } catch (...) {
            std::lock_guard lock(guard);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

// Jobs in flight together when each holds `bytes`: as many as the working
// budget lets share it, one at least, never more than there are jobs or threads.
size_t in_flight(size_t jobs, size_t bytes, size_t threads) {
    return std::max<size_t>(1, std::min({jobs, threads, size_t(WORK_BUDGET) / std::max<size_t>(1, bytes)}));
}

// The working memory the jobs of every call hold, shared by all calls: a
// job waits for room before it starts, so those in flight never hold more
// than WORK_BUDGET together (one runs alone whatever its size). A job waits
// only before it holds anything, and every holder runs, so none waits for ever.
class WorkBudget {
public:
    void acquire(size_t bytes) {
        std::unique_lock lock(_m);
        _room.wait(lock, [&] { return _used == 0 || _used + bytes <= size_t(WORK_BUDGET); });
        _used += bytes;
    }
    void release(size_t bytes) {
        {
            std::lock_guard lock(_m);
            _used -= bytes;
        }
        _room.notify_all();
    }

private:
    std::mutex _m;
    std::condition_variable _room;
    size_t _used = 0;
};

WorkBudget& work_budget() {
    static WorkBudget budget;
    return budget;
}

// Runs fn(i) for i in [0, n) like parallel(), job i holding bytes_of(i) of
// the working budget while it runs. Waiting only paces the jobs: every job's
// result is the same whatever runs beside it.
template <class B, class F>
void parallel_within_each(size_t n, B&& bytes_of, F&& fn) {
    parallel(n, [&](size_t i) {
        const size_t bytes = bytes_of(i);
        work_budget().acquire(bytes);
        struct Release {
            size_t bytes;
            ~Release() { work_budget().release(bytes); }
        } release{bytes};
        fn(i);
    });
}

// The same with every job holding `bytes_per_job`.
template <class F>
void parallel_within(size_t n, size_t bytes_per_job, F&& fn) {
    const auto same = [=](size_t) { return bytes_per_job; };
    parallel_within_each(n, same, fn);
}

// The deflated stream, or an empty string where it would be longer than
// `limit` bytes: a result no smaller than one in hand is of no use, and is
// never held whole.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// The most a deflated stream of `bytes` takes, any coder: where matches do
// not pay, a coder falls back to stored blocks of a few bytes' header each.
size_t deflated_bound(size_t bytes) { return bytes + bytes / 64 + 1024; }

std::string deflate_libdeflate(const Bytes& in, int level, size_t limit = kNoLimit) {
    Compressor comp = make_compressor(level);
    const size_t bound = libdeflate_zlib_compress_bound(comp.get(), in.size());
    std::string out(std::min(bound, limit), '\0');
    const size_t n = libdeflate_zlib_compress(comp.get(), in.data(), in.size(), out.data(), out.size());
    if (n == 0 && limit < bound) return {};
    if (n == 0) throw raster::Error("deflate failed");
    out.resize(n);
    return out;
}

std::string deflate_zlib(const Bytes& in, int level, int strategy, size_t limit = kNoLimit) {
    // The smallest window that still reaches back over the whole stream.
    int window = 9;
    while (window < 15 && (size_t(1) << window) < in.size() + 262) ++window;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window, 9, strategy) != Z_OK) throw raster::Error("deflate failed");
    // zlib's own bound is a seventh above the stream's size for these
    // settings; no result is that long.
    const size_t bound = std::min<size_t>(deflateBound(&z, uLong(in.size())), deflated_bound(in.size()));
    std::string out(std::min(bound, limit), '\0');
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = ::deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END && limit < bound && z.avail_out == 0) return {};
    if (rc != Z_STREAM_END) throw raster::Error("deflate failed");
    out.resize(n);
    return out;
}

// Appends the `n` low bits of `v` to a deflate bit stream whose last byte has
// `used` bits taken (0: the stream ends on a byte boundary).
void append_bits(std::string& s, int& used, unsigned v, int n) {
    if (used == 0) {
        s += char(v);
        used = n % 8;
        return;
    }
    s.back() = char(uint8_t(s.back()) | uint8_t(v << used));
    const int space = 8 - used;
    if (n > space) {
        s += char(v >> space);
        used = n - space;
    } else
        used = (used + n) % 8;
}

// Zopfli spends the most effort of all, so its work is spread over threads:
// the stream is cut into parts, every part is coded on its own with the bytes
// before it as its window, and the parts' bit streams are joined. A cut costs
// one block header, a few dozen bytes, and the part's own search for where its
// blocks split, which is where a compressible stream's time goes: a
// screenshot codes in about half the time in parts of half a mebibyte as in
// parts of an eighth, where noise or a photo takes the same time either way.
//
// So a part is as large as Zopfli's state for it allows. That state, its own
// result included, measured: some 2 MiB of tables, 40 bytes for each byte of
// the part (its match cache above all) and up to 80 for each symbol of its
// parses, so some 110 bytes a byte where every byte is a literal (noise) and
// under 45 where long matches cover the stream (flat areas, text on a plain
// ground). The symbols of each stretch of 32 KiB are bounded before Zopfli
// runs by what libdeflate's fastest level makes of it alone: no parse measured
// held more symbols than bytes, or than 0.36 of the bits that gives (a
// stretch of zeros, each match a few bits); half the bits is the bound. Parts
// grow stretch by stretch while that state stays within a sixth of the
// working budget, and each holds its state of the budget while it is coded,
// so that six run at once: noise in parts of 160 KiB, a screenshot in parts of
// about 350 KB.
constexpr size_t kZopfliStretch = size_t(1) << 15;
constexpr size_t kZopfliTables = size_t(2) << 20;
constexpr size_t kZopfliPerByte = 40, kZopfliPerSymbol = 80;
constexpr size_t kZopfliJob = size_t(WORK_BUDGET) / 6;

// The fewest bytes a part but the last holds (whole stretches where every
// byte is a symbol): what the estimate counts parts by.
constexpr size_t kZopfliLeastPart =
    (kZopfliJob - kZopfliTables) / ((kZopfliPerByte + kZopfliPerSymbol) * kZopfliStretch) * kZopfliStretch;
static_assert(kZopfliLeastPart >= kZopfliStretch);

struct ZopfliPart {
    size_t end = 0;    // where the part ends in its stream
    size_t state = 0;  // the most Zopfli holds while it codes the part, at most kZopfliJob
};

std::vector<ZopfliPart> zopfli_parts(const Bytes& in) {
    Compressor fast = make_compressor(1);
    Bytes coded(libdeflate_deflate_compress_bound(fast.get(), kZopfliStretch));
    std::vector<ZopfliPart> parts;
    size_t state = kZopfliTables;
    for (size_t at = 0; at < in.size(); at += kZopfliStretch) {
        const size_t n = std::min(kZopfliStretch, in.size() - at);
        const size_t bits = 8 * libdeflate_deflate_compress(fast.get(), in.data() + at, n, coded.data(), coded.size());
        const size_t more = kZopfliPerByte * n + kZopfliPerSymbol * std::min(n, bits / 2);
        if (at > 0 && state + more > kZopfliJob) {
            parts.push_back({at, state});
            state = kZopfliTables;
        }
        state += more;
    }
    parts.push_back({in.size(), state});
    return parts;
}

std::vector<std::string> deflate_zopfli(const std::vector<const Bytes*>& inputs, int iterations, size_t limit) {
    struct Piece {
        size_t input = 0, begin = 0, end = 0, state = 0;
        unsigned char* data = nullptr;
        size_t size = 0;
        unsigned char bits = 0;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < inputs.size(); ++i) {
        size_t begin = 0;
        for (const ZopfliPart& part : zopfli_parts(*inputs[i])) {
            pieces.push_back(Piece{.input = i, .begin = begin, .end = part.end, .state = part.state});
            begin = part.end;
        }
    }
    ZopfliOptions opts;
    ZopfliInitOptions(&opts);
    opts.numiterations = iterations;
    const auto state_of = [&](size_t k) { return pieces[k].state; };
    parallel_within_each(pieces.size(), state_of, [&](size_t k) {
        Piece& p = pieces[k];
        const Bytes& in = *inputs[p.input];
        ZopfliDeflatePart(&opts, 2, p.end == in.size(), in.data(), p.begin, p.end, &p.bits, &p.data, &p.size);
        // Zopfli's arrays grow and shrink in every thread's pool; what a part
        // freed would stay resident pool by pool.
        platform::give_back_free_memory();
    });
    std::vector<std::string> out(inputs.size(), std::string("\x78\xda", 2));
    std::vector<size_t> bytes(inputs.size(), 2 + 4);
    for (const Piece& p : pieces) bytes[p.input] += p.size;
    for (size_t i = 0; i < inputs.size(); ++i) out[i].reserve(std::min(bytes[i], limit));
    std::vector<int> used(inputs.size(), 0);
    for (Piece& p : pieces) {
        if (bytes[p.input] > limit) {
            std::free(p.data);
            continue;
        }
        const size_t nbits = p.size * 8 - (p.bits ? size_t(8 - p.bits) : 0);
        for (size_t i = 0; i < nbits / 8; ++i) append_bits(out[p.input], used[p.input], p.data[i], 8);
        if (nbits % 8)
            append_bits(out[p.input], used[p.input], p.data[nbits / 8] & ((1u << (nbits % 8)) - 1), int(nbits % 8));
        std::free(p.data);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (bytes[i] > limit)
            out[i].clear();
        else
            put_be32(out[i], uint32_t(adler32(1, inputs[i]->data(), uInt(inputs[i]->size()))));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing the file

void put_chunk(std::string& out, const char* type, std::string_view data) {
    put_be32(out, uint32_t(data.size()));
    const size_t at = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), uInt(out.size() - at));
    put_be32(out, uint32_t(crc));
}

constexpr size_t kMaxChunk = size_t(1) << 30;

std::string assemble(const Pixels& px, const Layout& l, const std::string& idat, const std::vector<Chunk>& kept) {
    // The file is made in one block of its own size: growing it would hold
    // a large picture's stream two or three times over.
    size_t size =
        8 + 25 + 12 + 12 + l.plte.size() + 12 + l.trns.size() + 12 * (idat.size() / kMaxChunk + 1) + idat.size();
    for (const Chunk& c : kept) size += 12 + c.data.size();
    std::string out;
    out.reserve(size);
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    put_be32(ihdr, px.width);
    put_be32(ihdr, px.height);
    ihdr += char(l.depth);
    ihdr += char(l.color_type);
    ihdr.append(3, '\0');
    put_chunk(out, "IHDR", ihdr);
    for (const char* t : kKeptBeforePalette)
        for (const Chunk& c : kept)
            if (c.type == t) put_chunk(out, t, c.data);
    if (!l.plte.empty()) put_chunk(out, "PLTE", l.plte);
    if (!l.trns.empty()) put_chunk(out, "tRNS", l.trns);
    for (const char* t : kKeptAfterPalette)
        for (const Chunk& c : kept)
            if (c.type == t) put_chunk(out, t, c.data);
    for (size_t at = 0; at < idat.size() || at == 0; at += kMaxChunk) {
        put_chunk(out, "IDAT", std::string_view(idat).substr(at, kMaxChunk));
        if (idat.empty()) break;
    }
    put_chunk(out, "IEND", "");
    return out;
}

// ---------------------------------------------------------------------------
// The trials

struct Plan {
    bool alternatives = false;  // try the other colour types besides the likely best
    int palette_orders = 1;
    std::vector<Strategy> strategies;
    size_t finalists = 1;
    bool zlib_lz = false;       // zlib's LZ77 strategies among the final deflates
    int zopfli_iterations = 0;  // 0: no Zopfli
    size_t zopfli_finalists = 0;
};

Plan plan_for(int level) {
    using S = Strategy;
    if (level <= 2) return Plan{.strategies = {S::None, S::MinSum, S::Entropy}};
    const std::vector<S> all = {S::None, S::Sub, S::Up, S::Average, S::Paeth, S::MinSum, S::Entropy, S::Brute};
    if (level <= 4) return Plan{.alternatives = true, .palette_orders = 2, .strategies = all, .finalists = 2};
    return Plan{.alternatives = true,
                .palette_orders = 3,
                .strategies = all,
                .finalists = 4,
                .zlib_lz = true,
                .zopfli_iterations = 2,
                .zopfli_finalists = 1};
}

// The final coders every finalist goes through, in the order their results
// count when two are the same size.
constexpr size_t kFinalCoders = 3;
std::string final_deflate(const Bytes& f, size_t coder, size_t limit) {
    switch (coder) {
    case 0: return deflate_libdeflate(f, 12, limit);
    case 1: return deflate_zlib(f, 9, Z_HUFFMAN_ONLY, limit);
    default: return deflate_zlib(f, 9, Z_RLE, limit);
    }
}
// A coder's own state: the strongest one's match finder takes some 9 MB.
constexpr size_t kCoderState = size_t(10) << 20;

// A final coder holds its finalist's stream of `stream` bytes, its result as
// deflated and, while it is kept, the result in a block of its own size;
// none is longer than `useful` bytes.
size_t coder_job_bytes(size_t stream, size_t useful) {
    return stream + 2 * std::min(useful, deflated_bound(stream)) + kCoderState;
}

// The layout that will most likely be smallest: fewest bits per pixel, grey
// before palette when they tie.
const Layout& likely_best(const Candidates& c) {
    const Layout* best = nullptr;
    for (const Layout& l : c.direct)
        if (!best || l.bits_per_pixel() < best->bits_per_pixel()) best = &l;
    for (const Layout& l : c.palette)
        if (!best || l.bits_per_pixel() < best->bits_per_pixel()) best = &l;
    return *best;
}

// One way of storing the picture: a layout and the filter of every row. The
// filtered stream is made again from the packed rows whenever it is needed,
// so that dozens of trials of a large picture never sit in memory at once.
struct Trial {
    size_t layout = 0;
    Bytes filters;  // one a row
    size_t ranked = 0;
    bool literal = false;  // codes far better as literals only (noise) than with LZ77
};

struct Packed {
    const Layout* layout = nullptr;
    Bytes rows;
    size_t rb = 0;
};

Bytes filtered(const Packed& p, const Trial& t, uint32_t y0, uint32_t y1) {
    return apply_filters(p.rows, p.rb, y0, y1, p.layout->filter_bpp(), t.filters);
}

bool same_pixels(const Pixels& a, const Pixels& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.rgba == b.rgba;
}

// Every level ranks its trials alike, so that a higher level, whose trials
// and finalists include those of a lower one, never ends up larger.
constexpr int kRankLevel = 5;

// Trials are chosen and ranked in bands of whole rows of about four
// mebibytes (of the widest layout's filtered stream), so that a large
// picture's work spreads over every core and each job holds only its band.
// A smaller picture is one band, ranked whole.
constexpr size_t kBand = size_t(4) << 20;

uint32_t band_rows(uint64_t widest_row_bytes) {
    return uint32_t(std::max<uint64_t>(1, kBand / (widest_row_bytes + 1)));
}

size_t bands_of(uint32_t height, uint32_t rows) { return (size_t(height) + rows - 1) / rows; }

// A ranking job holds a band's filtered rows, its two deflates and their coders' state.
size_t rank_job_bytes(uint64_t widest_row_bytes, uint32_t height, uint32_t rows) {
    return size_t(3 * (widest_row_bytes + 1) * std::min(height, rows)) + (size_t(1) << 20);
}

// The row filters of every layout by every strategy of the plan. The
// one-pass strategies choose each row on its own, so their bands are jobs
// apart; the brute-force strategy weighs a row against those chosen before
// it, so each layout's is one job, started first as the longest.
std::vector<Trial> filter_trials(const std::vector<Packed>& packed, uint32_t height, uint32_t rows, const Plan& plan) {
    std::vector<Strategy> quick;
    for (Strategy s : plan.strategies)
        if (s != Strategy::Brute) quick.push_back(s);
    const bool brute = quick.size() < plan.strategies.size();
    const size_t per_layout = plan.strategies.size();
    const size_t bands = bands_of(height, rows), brute_jobs = brute ? packed.size() : 0;
    std::vector<Trial> trials(packed.size() * per_layout);
    std::vector<std::vector<Bytes>> chosen(packed.size(), std::vector<Bytes>(quick.size(), Bytes(height)));
    parallel(brute_jobs + packed.size() * bands, [&](size_t job) {
        if (job < brute_jobs) {
            const Packed& p = packed[job];
            trials[job * per_layout + quick.size()] =
                Trial{job, choose_brute(p.rows, p.rb, height, p.layout->filter_bpp())};
            return;
        }
        const size_t i = (job - brute_jobs) / bands, band = (job - brute_jobs) % bands;
        const Packed& p = packed[i];
        const uint32_t y0 = uint32_t(band) * rows, y1 = std::min(height, y0 + rows);
        choose_filters(p.rows, p.rb, y0, y1, p.layout->filter_bpp(), quick, chosen[i]);
    });
    for (size_t i = 0; i < packed.size(); ++i)
        for (size_t k = 0; k < quick.size(); ++k) trials[i * per_layout + k] = Trial{i, std::move(chosen[i][k])};
    return trials;
}

// Ranks every trial by a quick deflate, band by band on every core. Noisy
// pictures (photos) code best as literals only, which LZ77 coders misjudge,
// so Huffman-only coding ranks them as well.
void rank_trials(std::vector<Trial>& trials, const std::vector<Packed>& packed, uint32_t height, uint32_t rows,
                 size_t job_bytes) {
    const size_t bands = bands_of(height, rows);
    std::vector<std::pair<size_t, size_t>> sizes(trials.size() * bands);
    parallel_within(sizes.size(), job_bytes, [&](size_t j) {
        const Trial& t = trials[j / bands];
        const uint32_t y0 = uint32_t(j % bands) * rows, y1 = std::min(height, y0 + rows);
        const Bytes f = filtered(packed[t.layout], t, y0, y1);
        const size_t lz = deflate_libdeflate(f, kRankLevel).size();
        sizes[j] = {lz, deflate_zlib(f, 9, Z_HUFFMAN_ONLY).size()};
    });
    for (size_t i = 0; i < trials.size(); ++i) {
        size_t lz = 0, literal = 0;
        for (size_t b = 0; b < bands; ++b) {
            lz += sizes[i * bands + b].first;
            literal += sizes[i * bands + b].second;
        }
        trials[i].ranked = std::min(lz, literal) + packed[trials[i].layout].layout->plte.size();
        // The strongest LZ77 coder gains some 10 % over the quick one at best.
        trials[i].literal = double(literal) < 0.9 * double(lz);
    }
}

// A finalist's filtered stream, made when a coder first needs it and let go
// when the last coder holding it is done.
class SharedStream {
public:
    std::shared_ptr<const Bytes> get(const Packed& p, const Trial& t, uint32_t height) {
        std::lock_guard lock(_m);
        std::shared_ptr<const Bytes> s = _stream.lock();
        if (!s) {
            s = std::make_shared<const Bytes>(filtered(p, t, 0, height));
            _stream = s;
        }
        return s;
    }

private:
    std::mutex _m;
    std::weak_ptr<const Bytes> _stream;
};

// The smallest deflated result so far. Of two the same size the one listed
// first wins, so the choice is the same however the coders finish.
class Best {
public:
    // Nothing at `total` bytes or more is wanted (the file as it came).
    explicit Best(size_t total) : _total(total) {}
    void offer(size_t order, const Layout* layout, std::string idat) {
        if (idat.empty()) return;
        const size_t total = idat.size() + chunk_bytes(layout);
        {
            std::lock_guard lock(_m);
            if (!wins(total, order)) return;
        }
        idat.shrink_to_fit();  // outside the lock: a copy of the whole stream
        std::lock_guard lock(_m);
        if (!wins(total, order)) return;
        _total = total;
        _order = order;
        _layout = layout;
        _idat = std::move(idat);
    }
    const Layout* layout() const { return _layout; }
    std::string take() { return std::move(_idat); }
    // The longest stream of `layout` that could still win.
    size_t limit(const Layout* layout) {
        std::lock_guard lock(_m);
        const size_t extra = chunk_bytes(layout);
        return _total > extra ? _total - extra : 0;
    }

private:
    static size_t chunk_bytes(const Layout* layout) { return layout->plte.size() + layout->trns.size(); }
    // Under the lock.
    bool wins(size_t total, size_t order) const {
        return total < _total || (total == _total && (!_layout || order < _order));
    }
    std::mutex _m;
    size_t _total = 0, _order = 0;
    const Layout* _layout = nullptr;
    std::string _idat;
};

}  // namespace

bool fits(int64_t width, int64_t height, int depth) {
    // The trials hold the canonical picture, its packed forms and their filtered
    // streams together: some four times the canonical size at their peak.
    return width > 0 && height > 0 && width <= raster::MAX_IMAGE_PIXELS / height &&
           width * height * (depth == 16 ? 8 : 4) * 4 <= raster::MAX_DECODE_BYTES;
}

void require_fits(int64_t width, int64_t height, int depth) {
    if (!fits(width, height, depth)) throw raster::Error("image too large");
}

namespace {

// What a call holds for a `width` x `height` picture at `level`, by stage
// (see peak_bytes); the jobs' part comes from the working budget.
struct Footprint {
    int64_t decoded = 0, choices = 0, layouts = 0;
    int64_t result = 0;       // the smallest result so far
    int64_t zopfli_held = 0;  // Zopfli's finalists' streams, coded parts and joined results
    size_t rank_job = 0, rank_jobs = 0, coder_job = 0, coder_jobs = 0, zopfli_jobs = 0;

    Footprint(int64_t width, int64_t height, int level) {
        const Plan plan = plan_for(level);
        const int64_t pixels = width * height;
        // The widest layout (four samples a pixel) with a filter byte a row.
        const int64_t row = 4 * width;
        const int64_t stream = (row + 1) * height;
        decoded = 4 * pixels;
        // Every layout stored at once: the direct one, and one byte a pixel for each palette order.
        layouts = plan.alternatives ? 4 * pixels + plan.palette_orders * pixels : 4 * pixels;
        const int64_t trials = int64_t(plan.strategies.size()) * (plan.alternatives ? 1 + plan.palette_orders : 1);
        choices = trials * height;  // every trial's filter choice, one byte a row
        const uint32_t rows = band_rows(uint64_t(row));
        rank_job = rank_job_bytes(uint64_t(row), uint32_t(height), rows);
        rank_jobs = size_t(trials) * bands_of(uint32_t(height), rows);
        result = int64_t(deflated_bound(size_t(stream)));
        coder_job = coder_job_bytes(size_t(stream), kNoLimit);
        coder_jobs = plan.finalists * (kFinalCoders + (plan.zlib_lz ? 2 : 0));
        if (plan.zopfli_iterations) {
            zopfli_held = int64_t(plan.zopfli_finalists) * (stream + 2 * result);
            zopfli_jobs =
                plan.zopfli_finalists * size_t((stream + int64_t(kZopfliLeastPart) - 1) / int64_t(kZopfliLeastPart));
        }
    }

    // The most held at once with `jobs_held(jobs, bytes)` held by the jobs of a stage.
    template <class Jobs>
    int64_t peak(Jobs&& jobs_held) const {
        const int64_t ranking = jobs_held(rank_jobs, rank_job);
        const int64_t coding = result + jobs_held(coder_jobs, coder_job);
        // Zopfli's parts hold up to kZopfliJob each and the budget's six sixths together.
        const int64_t zopfli = zopfli_jobs ? result + zopfli_held + jobs_held(zopfli_jobs, kZopfliJob) : 0;
        // Once the layouts are let go: the chosen result and the new file made
        // from it, then the file and the decode that checks it.
        const int64_t check = result + std::max(result, decoded);
        return decoded + choices + std::max(layouts + std::max({ranking, coding, zopfli}), check);
    }
};

}  // namespace

int64_t peak_bytes(int64_t width, int64_t height, int level, int threads) {
    const size_t cores = size_t(std::max(1, threads));
    return Footprint(width, height, level).peak([&](size_t jobs, size_t bytes) {
        return int64_t(in_flight(jobs, bytes, cores) * bytes);
    });
}

int64_t held_bytes(int64_t width, int64_t height, int level) {
    // A job larger than the working budget runs alone, beyond it by the rest.
    return Footprint(width, height, level).peak([](size_t, size_t bytes) {
        return std::max<int64_t>(0, int64_t(bytes) - WORK_BUDGET);
    });
}

std::string optimize_from_memory(const std::string& png, int level) {
    // The streams, bands and results are made and freed on many threads; kept
    // in the allocator's per-thread pools once freed, they would stay resident
    // beside what the call holds, past its estimate.
    const platform::LargeBlocksReturned returned(size_t(1) << 20);
    const SourceChunks source = scan_chunks(png);
    if (source.animated) return png;  // only the first frame would survive
    Pixels px = decode(png);
    reduce_to_8_bits(px);
    std::vector<Chunk> kept;
    for (const Chunk& c : source.kept)
        if (c.type != "iCCP" || px.icc_space) kept.push_back(c);  // drops a profile libpng refused

    const Plan plan = plan_for(level);
    const Candidates cands = candidates(px, plan.palette_orders);
    std::vector<const Layout*> layouts;
    if (plan.alternatives) {
        for (const Layout& l : cands.direct) layouts.push_back(&l);
        for (const Layout& l : cands.palette) layouts.push_back(&l);
    } else
        layouts.push_back(&likely_best(cands));
    std::vector<Packed> packed(layouts.size());
    parallel(layouts.size(), [&](size_t i) {
        packed[i] = Packed{layouts[i], pack(px, *layouts[i]), layouts[i]->row_bytes(px.width)};
    });
    size_t widest = 0;  // bytes of the widest row
    for (const Packed& p : packed) widest = std::max(widest, p.rb);
    const size_t stream = (widest + 1) * px.height;  // bytes of the largest filtered stream
    const uint32_t rows = band_rows(widest);

    std::vector<Trial> trials = filter_trials(packed, px.height, rows, plan);
    rank_trials(trials, packed, px.height, rows, rank_job_bytes(widest, px.height, rows));
    std::stable_sort(trials.begin(), trials.end(), [](const Trial& a, const Trial& b) { return a.ranked < b.ranked; });
    trials.resize(std::min(trials.size(), plan.finalists));

    // The finalists, deflated as hard as the level allows; the smallest file
    // wins. Nothing as large as the file that came in is of use, so no coder
    // holds more.
    const size_t useful = png.size();
    const size_t coder_bytes = coder_job_bytes(stream, useful);
    std::vector<SharedStream> streams(trials.size());
    const auto stream_of = [&](size_t t) { return streams[t].get(packed[trials[t].layout], trials[t], px.height); };
    const auto layout_of = [&](size_t t) { return packed[trials[t].layout].layout; };
    Best best(useful);
    size_t order = 0;  // results counted so far, for the order of equal sizes
    // The strongest and the literal-only coders' sizes (none: longer than the
    // file that came in) decide below which trials the slower coders take; the
    // other coders stop at the best size so far.
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    std::vector<size_t> strongest(trials.size(), kNone), literal_only(trials.size(), kNone);
    parallel_within(trials.size() * kFinalCoders, coder_bytes, [&](size_t j) {
        const size_t t = j / kFinalCoders, coder = j % kFinalCoders;
        if (coder == 0 && trials[t].literal) return;  // LZ77 cannot catch up
        std::string idat = final_deflate(*stream_of(t), coder, coder < 2 ? useful : best.limit(layout_of(t)));
        if (coder < 2 && !idat.empty()) (coder == 0 ? strongest : literal_only)[t] = idat.size();
        best.offer(j, layout_of(t), std::move(idat));
    });
    order += trials.size() * kFinalCoders;

    // The slower LZ77 coders, only where LZ77 helps at all: where literals
    // alone code a trial best (noise), matches would not pay for their time.
    std::vector<size_t> lz;
    for (size_t i = 0; i < trials.size(); ++i)
        if (!trials[i].literal && strongest[i] < literal_only[i]) lz.push_back(i);
    // Best first by the strongest coder so far.
    std::stable_sort(lz.begin(), lz.end(), [&](size_t a, size_t b) { return strongest[a] < strongest[b]; });
    if (plan.zlib_lz) {
        const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED};
        parallel_within(lz.size() * 2, coder_bytes, [&](size_t j) {
            const size_t t = lz[j / 2];
            best.offer(order + j, layout_of(t),
                       deflate_zlib(*stream_of(t), 9, strategies[j % 2], best.limit(layout_of(t))));
        });
        order += lz.size() * 2;
    }
    if (plan.zopfli_iterations > 0) {
        std::vector<std::shared_ptr<const Bytes>> held;
        std::vector<const Bytes*> inputs;
        for (size_t i = 0; i < std::min(lz.size(), plan.zopfli_finalists); ++i) {
            held.push_back(stream_of(lz[i]));
            inputs.push_back(held.back().get());
        }
        size_t limit = 0;
        for (size_t i = 0; i < inputs.size(); ++i) limit = std::max(limit, best.limit(layout_of(lz[i])));
        std::vector<std::string> z = deflate_zopfli(inputs, plan.zopfli_iterations, limit);
        for (size_t i = 0; i < z.size(); ++i) best.offer(order + i, layout_of(lz[i]), std::move(z[i]));
    }

    // The layouts' rows are not needed any more: the file and its check need room.
    packed.clear();
    packed.shrink_to_fit();
    if (!best.layout()) return png;
    std::string out = assemble(px, *best.layout(), best.take(), kept);
    if (out.size() >= png.size()) return png;
    try {
        if (!same_pixels(decode(out), px)) return png;
    } catch (const raster::Error&) {
        return png;
    }
    return out;
}

}  // namespace features::optimize::png_optimizer
