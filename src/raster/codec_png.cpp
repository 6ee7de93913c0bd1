// PNG through libpng. libpng reports errors by longjmp to the setjmp of the
// running function, so the library calls sit in C-style functions whose
// resources are owned by the caller (see codec_jpeg.cpp).
#include "raster/codec_internal.h"
#include "raster/convert.h"
#include "raster/formats.h"
#include "raster/parallel.h"
#include "raster/png_limits.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <png.h>
#include <zlib.h>

namespace raster::codec_detail {

namespace {

struct Context {
    const std::string* in = nullptr;
    size_t pos = 0;
    std::string* out = nullptr;
    char message[256] = {};
};

void on_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<Context*>(png_get_io_ptr(png));
    if (ctx->in->size() - ctx->pos < length) png_error(png, "image file is truncated");
    std::memcpy(data, ctx->in->data() + ctx->pos, length);
    ctx->pos += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<Context*>(png_get_io_ptr(png));
    ctx->out->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}


int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ImageMagick's "Raw profile type exif" text: "\nexif\n  LENGTH\nHEX...".
std::string raw_profile_bytes(const char* text, size_t len) {
    std::string_view t(text, len);
    size_t p = 0;
    int newlines = 0;
    while (p < t.size() && newlines < 3)
        if (t[p++] == '\n') ++newlines;
    std::string out;
    int hi = -1;
    for (; p < t.size(); ++p) {
        const int v = hex_value(t[p]);
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else {
            out += char(hi * 16 + v);
            hi = -1;
        }
    }
    return out;
}

void read_ancillary(png_structp png, png_infop info, Info& out) {
    png_bytep exif = nullptr;
    png_uint_32 exif_len = 0;
    if (out.exif.empty() && png_get_eXIf_1(png, info, &exif_len, &exif) && exif_len > 0)
        out.exif = strip_exif_prefix(std::string(reinterpret_cast<const char*>(exif), exif_len));

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_len = 0;
    if (out.icc.empty() && png_get_iCCP(png, info, &name, &compression, &profile, &profile_len) && profile_len > 0)
        out.icc.assign(reinterpret_cast<const char*>(profile), profile_len);

    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (!out.dpi && png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx && ry)
        out.dpi = std::array<double, 2>{rx * 0.0254, ry * 0.0254};

}

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// The zlib stream `z` inflated, or nullopt when it is damaged or inflates to
// more than the chunk limit.
std::optional<std::string> inflate_text(std::string_view z) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    zs.avail_in = uInt(z.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (int64_t(out.size()) >= kMaxPngChunkBytes) break;
        const size_t have = out.size();
        out.resize(std::min<size_t>(std::max<size_t>(have * 2, 4096), size_t(kMaxPngChunkBytes)));
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        zs.avail_out = uInt(out.size() - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(out.size() - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// The text of a tEXt, zTXt or iTXt chunk whose keyword ends at `text`.
std::optional<std::string> chunk_text(std::string_view type, std::string_view rest) {
    if (type == "tEXt") return std::string(rest);
    if (type == "zTXt") {
        if (rest.empty() || rest[0] != 0) return std::nullopt;
        return inflate_text(rest.substr(1));
    }
    // iTXt: compression flag and method, language tag, translated keyword, text.
    if (rest.size() < 2) return std::nullopt;
    const bool compressed = rest[0] != 0;
    size_t p = 2;
    for (int field = 0; field < 2; ++field) {
        p = rest.find('\0', p);
        if (p == std::string_view::npos) return std::nullopt;
        ++p;
    }
    if (!compressed) return std::string(rest.substr(p));
    if (rest[1] != 0) return std::nullopt;
    return inflate_text(rest.substr(p));
}

// The text chunks the program uses, read from the file itself: the first XMP
// packet and the first EXIF text. libpng skips every text chunk (see
// limit_png_reader), the others are never inflated, and each of these two
// inflates to at most the chunk limit, so the texts of a file cost at most
// twice that, however many chunks it holds.
void read_text_chunks(const std::string& png, Info& out) {
    bool xmp_seen = false, exif_seen = false;
    for (size_t at = 8; at + 12 <= png.size() && !(xmp_seen && exif_seen);) {
        const uint32_t length = be32(png, at);
        if (length > png.size() - at - 12) break;
        const std::string_view type(png.data() + at + 4, 4), data(png.data() + at + 8, length);
        const size_t next = at + 12 + length;
        if (type == "IEND") break;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const size_t nul = data.find('\0');
            const std::string_view key = data.substr(0, nul == std::string_view::npos ? 0 : nul);
            const bool xmp = !xmp_seen && key == "XML:com.adobe.xmp";
            const bool exif = !exif_seen && key == "Raw profile type exif";
            // A damaged chunk is skipped, as libpng skips a damaged ancillary chunk.
            const bool intact =
                (xmp || exif) &&
                be32(png, at + 8 + length) ==
                    uint32_t(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
            if (intact) {
                xmp_seen |= xmp;
                exif_seen |= exif;
                if (std::optional<std::string> text = chunk_text(type, data.substr(nul + 1))) {
                    if (xmp && out.xmp.empty()) out.xmp = std::move(*text);
                    if (exif && out.exif.empty()) out.exif = strip_exif_prefix(raw_profile_bytes(text->data(), text->size()));
                }
            }
        }
        at = next;
    }
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    Context ctx;
    Image* out = nullptr;
    // Everything with a destructor lives here, outside the frame that longjmp unwinds.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> palette;
    std::optional<Transparency> tr;
    bool too_big = false;
};

bool run_decode(ReadState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s.ctx, read_bytes);
    limit_png_reader(s.png);
    png_read_info(s.png, s.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || int64_t(w) * h > MAX_IMAGE_PIXELS) png_error(s.png, "image size out of range");
    if (int64_t(png_get_rowbytes(s.png, s.info)) * h > png_inflate_bound(*s.ctx.in))
        png_error(s.png, "image data is too short for the image size");

    Mode mode = Mode::RGB;
    std::optional<Transparency>& tr = s.tr;
    png_bytep trans_alpha = nullptr;
    int num_trans = 0;
    png_color_16p trans_color = nullptr;
    const bool has_trns = png_get_tRNS(s.png, s.info, &trans_alpha, &num_trans, &trans_color) != 0;
    Image& out = *s.out;
    switch (color) {
    case PNG_COLOR_TYPE_GRAY: {
        mode = depth == 1 ? Mode::One : depth == 16 ? Mode::I16 : Mode::L;
        int scale = 1;
        if (depth < 8) {
            png_set_expand_gray_1_2_4_to_8(s.png);
            scale = 255 / ((1 << depth) - 1);
        }
        if (depth == 16) png_set_swap(s.png);
        if (has_trns && trans_color) tr = Transparency{.key = std::array<int, 3>{trans_color->gray * scale, 0, 0}};
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: mode = Mode::LA; break;
    case PNG_COLOR_TYPE_RGB:
        mode = Mode::RGB;
        if (has_trns && trans_color && depth == 16) {
            // The key is matched against the 16-bit samples before they are
            // reduced: after it, colours that only share its high bytes would match too.
            png_set_tRNS_to_alpha(s.png);
            mode = Mode::RGBA;
        } else if (has_trns && trans_color) {
            tr = Transparency{.key = std::array<int, 3>{trans_color->red, trans_color->green, trans_color->blue}};
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA: mode = Mode::RGBA; break;
    case PNG_COLOR_TYPE_PALETTE: {
        mode = Mode::P;
        png_set_packing(s.png);
        png_colorp palette = nullptr;
        int entries = 0;
        if (!png_get_PLTE(s.png, s.info, &palette, &entries)) png_error(s.png, "palette image without palette");
        s.palette.resize(size_t(entries) * 3);
        for (int i = 0; i < entries; ++i) {
            s.palette[size_t(3 * i)] = palette[i].red;
            s.palette[size_t(3 * i + 1)] = palette[i].green;
            s.palette[size_t(3 * i + 2)] = palette[i].blue;
        }
        if (has_trns && trans_alpha && num_trans > 0) {
            // One fully transparent entry among opaque ones is a transparent index;
            // anything else keeps an alpha per entry.
            int zeros = 0, zero_at = -1, partial = 0;
            for (int i = 0; i < num_trans; ++i) {
                if (trans_alpha[i] == 0) zeros++, zero_at = zero_at < 0 ? i : zero_at;
                else if (trans_alpha[i] != 255) partial++;
            }
            if (zeros == 1 && partial == 0) tr = Transparency{.index = zero_at};
            else if (zeros > 0 || partial > 0)
                tr = Transparency{.palette_alpha = std::vector<uint8_t>(trans_alpha, trans_alpha + num_trans)};
        }
        break;
    }
    default: png_error(s.png, "unknown PNG colour type");
    }
    if (depth == 16 && mode != Mode::I16) png_set_strip_16(s.png);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    s.too_big = int64_t(png_get_rowbytes(s.png, s.info)) * h + int64_t(h) * int64_t(sizeof(png_bytep)) >
                MAX_DECODE_BYTES;
    if (s.too_big) png_error(s.png, "image too large");
    out = Image(new_pixels(int(h), int(w), mode_cv_type(mode)), mode);
    out.palette() = s.palette;
    if (png_get_rowbytes(s.png, s.info) != out.mat().step[0]) png_error(s.png, "unexpected PNG row layout");
    s.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = out.row(int(y));
    png_read_image(s.png, s.rows.data());
    out.info().transparency = tr;
    read_ancillary(s.png, s.info, out.info());
    png_read_end(s.png, s.end);
    read_ancillary(s.png, s.end, out.info());
    read_text_chunks(*s.ctx.in, out.info());
    return true;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Context ctx;
};

void put_be32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// A row's residuals read as signed bytes, summed by magnitude: the cost libpng
// ranks its filters by.
uint64_t residual_cost(const uint8_t* p, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i] < 128 ? p[i] : 256 - p[i];
    return sum;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row `y` of an 8-bit image as PNG stores it: a filter type byte and the
// residuals of the filter (none, sub, up, average, Paeth) whose cost is least,
// the lower type on a tie, as libpng chooses.
void filter_row(const Image& img, int y, uint8_t* out, std::vector<uint8_t>& trial) {
    const size_t n = size_t(img.width()) * size_t(img.channels());
    const int bpp = img.channels();
    const uint8_t* cur = img.row(y);
    const uint8_t* up = y > 0 ? img.row(y - 1) : nullptr;
    trial.resize(n);
    uint64_t best = residual_cost(cur, n);
    out[0] = 0;
    std::copy(cur, cur + n, out + 1);
    for (int f = 1; f <= 4; ++f) {
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= size_t(bpp) ? cur[i - size_t(bpp)] : 0, b = up ? up[i] : 0;
            const int c = up && i >= size_t(bpp) ? up[i - size_t(bpp)] : 0;
            const int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
            trial[i] = uint8_t(cur[i] - pred);
        }
        const uint64_t cost = residual_cost(trial.data(), n);
        if (cost < best) {
            best = cost;
            out[0] = uint8_t(f);
            std::copy(trial.begin(), trial.end(), out + 1);
        }
    }
}

// The zlib stream of `data` at `level`, deflated in pieces on every core: each
// piece starts with the 32 KiB before it as its dictionary, so matches reach
// back across the cut as in one stream, and ends on a byte boundary (a sync
// flush) so that the pieces join into one stream.
std::string deflate_on_cores(const std::string& data, int level) {
    // Two pieces a core, so that a core another program holds delays half a
    // piece's time; a cut costs a few bytes.
    constexpr size_t kWindow = size_t(1) << 15, kLeast = size_t(1) << 20;
    const size_t cores = size_t(std::max(1, cv::getNumThreads()));
    const size_t piece = std::max(kLeast, (data.size() + 2 * cores - 1) / (2 * cores));
    const size_t count = std::max<size_t>(1, (data.size() + piece - 1) / piece);
    std::vector<std::string> parts(count);
    std::vector<char> failed(count, 0);
    raster::parallel_for(cv::Range(0, int(count)), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) {
            const size_t from = size_t(k) * piece, n = std::min(piece, data.size() - from);
            z_stream z{};
            // libpng's settings for filtered rows, with the larger symbol buffer (fewer blocks).
            if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_FILTERED) != Z_OK) {
                failed[size_t(k)] = 1;
                continue;
            }
            if (from > 0) {
                const size_t dict = std::min(kWindow, from);
                deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(data.data() + from - dict), uInt(dict));
            }
            std::string& out = parts[size_t(k)];
            out.resize(deflateBound(&z, uLong(n)) + 16);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + from));
            z.avail_in = uInt(n);
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const bool last = size_t(k) + 1 == count;
            const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) failed[size_t(k)] = 1;
            out.resize(out.size() - z.avail_out);
            deflateEnd(&z);
        }
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) throw Error("cannot write PNG: compression failed");
    // Deflate with a 32 KiB window; the second byte names the effort (as zlib
    // writes it) and makes the pair a multiple of 31.
    std::string stream("\x78", 1);
    stream += level <= 1 ? '\x01' : level <= 5 ? '\x5E' : level == 6 ? '\x9C' : '\xDA';
    for (const std::string& p : parts) stream += p;
    put_be32(stream, uint32_t(adler32_z(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size())));
    return stream;
}

void put_chunk(std::string& out, const char* type, const char* data, size_t n) {
    put_be32(out, uint32_t(n));
    const size_t at = out.size();
    out.append(type, 4);
    if (n) out.append(data, n);
    put_be32(out, uint32_t(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data() + at), n + 4)));
}

// The image data and end chunks of an 8-bit image, filtered and deflated on
// every core at `level`, appended to a file whose header and ancillary chunks
// libpng wrote.
void append_image_data(std::string& out, const Image& img, int level) {
    const size_t stride = size_t(img.width()) * size_t(img.channels()) + 1;
    std::string rows(stride * size_t(img.height()), '\0');
    raster::parallel_for(cv::Range(0, img.height()), [&](const cv::Range& r) {
        std::vector<uint8_t> trial;
        for (int y = r.start; y < r.end; ++y)
            filter_row(img, y, reinterpret_cast<uint8_t*>(rows.data()) + stride * size_t(y), trial);
    });
    const std::string stream = deflate_on_cores(rows, level);
    rows = {};
    constexpr size_t kIdatBytes = size_t(1) << 20;
    for (size_t at = 0; at < stream.size(); at += kIdatBytes)
        put_chunk(out, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
    put_chunk(out, "IEND", nullptr, 0);
}

bool run_encode(WriteState& s, const Image& img, const EncodeOptions& opts, int depth, int color,
                const std::vector<png_color>& plte, const std::vector<png_byte>& trns,
                const std::optional<png_color_16>& key) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s.ctx, write_bytes, flush_nothing);
    png_set_benign_errors(s.png, 1);  // an unusable ICC profile is dropped, not fatal
    const int level = opts.optimize ? 9 : std::clamp(opts.compress_level, 0, 9);
    png_set_compression_level(s.png, level);
    // Rows of whole bytes are filtered and deflated here, on every core, and
    // only the chunks around them come from libpng. Palette rows are left to
    // libpng, which stores them unfiltered, unless the best compression is asked.
    const bool own_rows = depth == 8 && (opts.optimize || color != PNG_COLOR_TYPE_PALETTE);
    png_set_IHDR(s.png, s.info, png_uint_32(img.width()), png_uint_32(img.height()), depth, color,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!plte.empty()) png_set_PLTE(s.png, s.info, plte.data(), int(plte.size()));
    if (!trns.empty()) png_set_tRNS(s.png, s.info, trns.data(), int(trns.size()), nullptr);
    if (key) png_set_tRNS(s.png, s.info, nullptr, 0, &*key);
    if (opts.dpi) {
        auto ppm = [](double dpi) { return png_uint_32(std::max(0L, std::lround(dpi / 0.0254))); };
        png_set_pHYs(s.png, s.info, ppm((*opts.dpi)[0]), ppm((*opts.dpi)[1]), PNG_RESOLUTION_METER);
    }
    const Info& meta = img.info();
    if (opts.write_icc && !meta.icc.empty())
        png_set_iCCP(s.png, s.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(meta.icc.data()), png_uint_32(meta.icc.size()));
    if (opts.write_exif && !meta.exif.empty())
        png_set_eXIf_1(s.png, s.info, png_uint_32(meta.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(meta.exif.data())));
    png_write_info(s.png, s.info);
    if (own_rows) {
        append_image_data(*s.ctx.out, img, level);
        return true;
    }
    if (depth < 8) png_set_packing(s.png);
    if (depth == 16) png_set_swap(s.png);
    for (int y = 0; y < img.height(); ++y) png_write_row(s.png, std::as_const(img).row(y));
    png_write_end(s.png, s.info);
    return true;
}

}  // namespace

Image decode_png(const std::string& bytes) {
    // The size stands in the first chunk; refuse a bomb before libpng reads on.
    if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
        auto be = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                   uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
        };
        check_size(be(16), be(20));
    }
    if (png_inflate_bound(bytes) < 0) throw Error("damaged PNG file: image file is truncated");
    Image out;
    ReadState s;
    s.ctx.in = &bytes;
    s.out = &out;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.ctx, on_error, on_warning);
    if (!s.png) throw Error("out of memory reading PNG");
    s.info = png_create_info_struct(s.png);
    s.end = png_create_info_struct(s.png);
    bool ok = s.info && s.end && run_decode(s);
    png_destroy_read_struct(&s.png, &s.info, &s.end);
    if (s.too_big) check_budget(-1);
    if (!ok) throw Error(std::string("damaged PNG file: ") + s.ctx.message);
    out.info().format = formats::codec(formats::Format::Png);
    return out;
}

std::string encode_png(const Image& src, const EncodeOptions& opts) {
    Image img = src;
    int depth = 8, color = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> plte;
    std::vector<png_byte> trns;
    std::optional<png_color_16> key;
    const auto& tr = src.info().transparency;
    switch (src.mode()) {
    case Mode::L:
        color = PNG_COLOR_TYPE_GRAY;
        if (tr && tr->key) key = png_color_16{0, 0, 0, 0, png_uint_16(std::clamp((*tr->key)[0], 0, 255))};
        break;
    case Mode::LA: color = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case Mode::RGB:
        if (tr && tr->key) {
            auto c = [](int v) { return png_uint_16(std::clamp(v, 0, 255)); };
            key = png_color_16{0, c((*tr->key)[0]), c((*tr->key)[1]), c((*tr->key)[2]), 0};
        }
        break;
    case Mode::RGBA: color = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case Mode::One: {
        color = PNG_COLOR_TYPE_GRAY;
        depth = 1;
        if (tr && tr->key) key = png_color_16{0, 0, 0, 0, png_uint_16((*tr->key)[0] >= 128 ? 1 : 0)};
        cv::Mat bits;
        cv::threshold(src.mat(), bits, 127, 1, cv::THRESH_BINARY);
        img = Image(std::move(bits), Mode::One);
        break;
    }
    case Mode::I16:
        color = PNG_COLOR_TYPE_GRAY;
        depth = 16;
        if (tr && tr->key) key = png_color_16{0, 0, 0, 0, png_uint_16(std::clamp((*tr->key)[0], 0, 0xFFFF))};
        break;
    case Mode::I: {
        color = PNG_COLOR_TYPE_GRAY;
        depth = 16;
        cv::Mat m16;
        src.mat().convertTo(m16, CV_16U);  // saturates to 0..65535
        img = Image(std::move(m16), Mode::I16);
        break;
    }
    case Mode::P: {
        color = PNG_COLOR_TYPE_PALETTE;
        double max_index = 0;
        cv::minMaxLoc(src.mat(), nullptr, &max_index);
        const int entries = std::max({src.palette_size(), int(max_index) + 1, 1});
        depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
        for (int i = 0; i < entries; ++i) {
            png_color c{0, 0, 0};
            if (i < src.palette_size()) {
                const uint8_t* p = src.palette().data() + 3 * i;
                c = png_color{p[0], p[1], p[2]};
            }
            plte.push_back(c);
        }
        if (tr && tr->index && *tr->index >= 0 && *tr->index < entries) {
            trns.assign(size_t(*tr->index + 1), 255);
            trns.back() = 0;
        } else if (tr && !tr->palette_alpha.empty()) {
            trns.assign(tr->palette_alpha.begin(),
                        tr->palette_alpha.begin() + std::min<ptrdiff_t>(ptrdiff_t(tr->palette_alpha.size()), entries));
            while (!trns.empty() && trns.back() == 255) trns.pop_back();
        }
        break;
    }
    default: throw Error("cannot write mode " + std::string(src.mode_name()) + " as PNG");
    }
    img.info() = src.info();

    std::string out;
    WriteState s;
    s.ctx.out = &out;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.ctx, on_error, on_warning);
    if (!s.png) throw Error("out of memory writing PNG");
    s.info = png_create_info_struct(s.png);
    const bool ok = s.info && run_encode(s, img, opts, depth, color, plte, trns, key);
    png_destroy_write_struct(&s.png, &s.info);
    if (!ok) throw Error(std::string("cannot write PNG: ") + s.ctx.message);
    return out;
}

}  // namespace raster::codec_detail

namespace raster {

void limit_png_reader(png_structp png) {
    // Chunk lengths and the inflated size of compressed text and profiles come
    // from the file: cap what libpng allocates for any one chunk, and how many
    // ancillary chunks it keeps.
    png_set_user_limits(png, png_uint_32(MAX_IMAGE_PIXELS), png_uint_32(MAX_IMAGE_PIXELS));
    png_set_chunk_malloc_max(png, png_alloc_size_t(kMaxPngChunkBytes));
    png_set_chunk_cache_max(png, 1000);
    // Text chunks are skipped unread: the decoder reads the two it uses
    // itself, with a bound on what they inflate to.
    static constexpr png_byte kText[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
}

int64_t png_inflate_bound(const std::string& png) {
    auto be = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    // Chunks after the signature: length, type, data, CRC. Only the bytes
    // actually present count, whatever a length claims.
    int64_t idat = 0;
    size_t at = 8;
    while (at + 8 <= png.size()) {
        const uint64_t length = be(at);
        const size_t data = at + 8;
        const bool is_idat = png.compare(at + 4, 4, "IDAT") == 0;
        if (is_idat) idat += int64_t(std::min<uint64_t>(length, png.size() - data));
        if (!is_idat && length > png.size() - data) return -1;
        if (png.compare(at + 4, 4, "IEND") == 0 || length > png.size() - data) break;
        at = data + size_t(length) + 4;
    }
    // A stored block costs 5 bytes, a zlib header and trailer 6: allow them and
    // a little for the smallest streams.
    return idat * 1032 + 1024;
}

}  // namespace raster
