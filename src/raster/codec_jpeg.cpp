// JPEG through libjpeg(-turbo). Errors leave the library through longjmp back
// into the function that started the call, so no C++ object with a destructor
// may live between setjmp and a library call in the same frame: the work is
// done in small C-style functions whose resources are held by the caller.
#include "raster/codec_internal.h"
#include "raster/convert.h"
#include "raster/formats.h"
#include "raster/pixel_ops.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace raster::codec_detail {

namespace {

constexpr size_t kMaxMarker = 65533;  // payload bytes of one APPn marker

struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool ran_out;
    bool over_budget;  // the library's buffers would pass the memory it may use
};

void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    err->over_budget = cinfo->err->msg_code == JERR_NO_BACKING_STORE;
    std::longjmp(err->jump, 1);
}

// Corrupt entropy-coded data is damage, reported like a decoder error: the
// library would go on with grey or shifted blocks.
bool is_corrupt_data(int code) {
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: return true;
    default: return false;
    }
}

// Warnings are quiet, except corrupt data and a truncated file: the data ran out (libjpeg then
// supplies an end marker) and the picture still needed bits past that point.
// Running out only where the end marker should stand loses nothing.
void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (is_corrupt_data(cinfo->err->msg_code)) {
        (*cinfo->err->format_message)(cinfo, err->message);
        std::longjmp(err->jump, 1);
    }
    // A hit marker without running out is a segment whose data stopped early.
    if (cinfo->err->msg_code == JWRN_HIT_MARKER && !err->ran_out) {
        (*cinfo->err->format_message)(cinfo, err->message);
        std::longjmp(err->jump, 1);
    }
    bool truncated = false;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->ran_out = true;
        // With several scans a cut between two of them looks like a complete
        // file, so there running out is always a truncation.
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        truncated = cinfo->is_decompressor && (d->progressive_mode || d->comps_in_scan < d->num_components);
    }
    if ((cinfo->err->msg_code == JWRN_HIT_MARKER && err->ran_out) || truncated) {
        std::snprintf(err->message, sizeof err->message, "image file is truncated");
        std::longjmp(err->jump, 1);
    }
}

// The scan work libjpeg itself takes on, scan by scan as each one starts: the
// file's segments were counted before the decode began (read_jpeg_segments),
// and this holds the same bound whatever the two readings make of an odd file.
struct ScanWatch {
    jpeg_progress_mgr pub;  // first, so that libjpeg's pointer is this watch's
    int counted = 0;        // the scans counted so far
    int64_t work = 0;
    bool over = false;
};

void watch_scans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* watch = reinterpret_cast<ScanWatch*>(cinfo->progress);
    if (d->input_scan_number == watch->counted) return;
    watch->counted = d->input_scan_number;
    watch->work += jpeg_scan_work(int64_t(d->MCUs_per_row) * d->MCU_rows_in_scan * d->blocks_in_MCU);
    if (watch->work > MAX_JPEG_SCAN_WORK) {
        watch->over = true;
        std::longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1);
    }
}

void install(ErrorMgr& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
    err.message[0] = 0;
    err.ran_out = false;
    err.over_budget = false;
}

void collect_density(jpeg_decompress_struct& cinfo, Info& info) {
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        if (cinfo.density_unit == 1) info.dpi = std::array<double, 2>{double(cinfo.X_density), double(cinfo.Y_density)};
        else if (cinfo.density_unit == 2)
            info.dpi = std::array<double, 2>{cinfo.X_density * 2.54, cinfo.Y_density * 2.54};
    }
}

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    ScanWatch watch;
    Image* out;
    const JpegSegments* segments = nullptr;
    const LeastSize* least = nullptr;
    bool created = false;
    bool too_big = false;
    bool too_much_work = false;
};

// The eighths (1..8) of a w x h picture libjpeg-turbo is to decode: the
// fewest whose sides (rounded up, as the library rounds) hold `least`.
int eighths_for(int64_t w, int64_t h, cv::Size least) {
    for (int n = 1; n < 8; ++n)
        if ((w * n + 7) / 8 >= least.width && (h * n + 7) / 8 >= least.height) return n;
    return 8;
}

// The eighths for what the caller asks of the upright picture. Outside the
// libjpeg calls, so its objects never meet a longjmp; a failing request
// decodes whole.
int reduced_eighths(jpeg_decompress_struct& cinfo, const std::string& exif, const LeastSize& least) {
    try {
        const int orientation = exif.empty() ? 1 : exif_orientation(exif).value_or(1);
        const bool turned = orientation >= 5 && orientation <= 8;
        const int64_t w = cinfo.image_width, h = cinfo.image_height;
        cv::Size want = least(HeaderSize{.width = turned ? h : w, .height = turned ? w : h, .turned = turned});
        if (turned) std::swap(want.width, want.height);
        return eighths_for(w, h, want);
    } catch (...) {
    }
    return 8;
}

// Returns false with err.message set on failure; `out` receives the pixels.
bool run_decode(DecodeState& s, const std::string& bytes) {
    jpeg_decompress_struct& cinfo = s.cinfo;
    cinfo.err = &s.err.pub;
    install(s.err);
    if (setjmp(s.err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    s.created = true;
    s.watch = {};
    s.watch.pub.progress_monitor = watch_scans;
    cinfo.progress = &s.watch.pub;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // No marker is kept by libjpeg: it appends each one by walking its list,
    // and the metadata was read from the bytes already.
    jpeg_read_header(&cinfo, TRUE);

    // Checked before any pixel memory is taken; a refusal is not a libjpeg error.
    const int64_t w = cinfo.image_width, h = cinfo.image_height;
    if (w <= 0 || h <= 0 || w * h > MAX_IMAGE_PIXELS) {
        s.too_big = true;
        return false;
    }
    if (s.segments->scan_work > MAX_JPEG_SCAN_WORK) {
        s.too_much_work = true;
        return false;
    }

    Mode mode = Mode::RGB;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        mode = Mode::L;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        mode = Mode::CMYK;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    // The library's own buffers (for a progressive file the coefficients of the
    // whole picture, 128 bytes a block) share the budget with the picture;
    // beyond it the library stops with an error instead of allocating.
    if (s.least) {
        cinfo.scale_num = unsigned(reduced_eighths(cinfo, s.segments->exif, *s.least));
        cinfo.scale_denom = 8;
    }
    jpeg_calc_output_dimensions(&cinfo);
    const int64_t picture = int64_t(cinfo.output_width) * cinfo.output_height *
                            (mode == Mode::CMYK ? 4 : mode == Mode::L ? 1 : 3);
    if (picture > MAX_DECODE_BYTES) {
        s.too_big = true;
        return false;
    }
    cinfo.mem->max_memory_to_use = long(MAX_DECODE_BYTES - picture);
    jpeg_start_decompress(&cinfo);
    // Every row is written by the decoder: no need to clear the store first.
    *s.out = Image(new_pixels(int(cinfo.output_height), int(cinfo.output_width), mode_cv_type(mode)), mode);
    cv::Mat& m = s.out->mat();
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int n = std::min<int>(16, int(cinfo.output_height) - first);
        for (int i = 0; i < n; ++i) rows[i] = m.ptr<uint8_t>(first + i);
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    collect_density(cinfo, s.out->info());
    // Four-band files hold inverted ink (255 is none), as Photoshop writes
    // them under its Adobe marker; readers take a file without the marker the
    // same way, since nearly every such file comes from the same tools.
    if (mode == Mode::CMYK) cv::bitwise_not(m, m);
    // Every row is in: a file cut just before its end marker still gives its
    // whole picture, so the trailer is not read (destroying the decoder cleans up).
    return true;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
};

void write_icc(jpeg_compress_struct& cinfo, const std::string& icc) {
    const size_t per = kMaxMarker - kIccPrefix.size() - 2;
    const size_t count = (icc.size() + per - 1) / per;
    if (count > 255) return;  // cannot be split into APP2 markers
    std::string chunk;
    for (size_t i = 0; i < count; ++i) {
        chunk.assign(kIccPrefix);
        chunk += char(i + 1);
        chunk += char(count);
        chunk.append(icc, i * per, per);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(chunk.data()),
                          unsigned(chunk.size()));
    }
}

bool run_encode(EncodeState& s, const Image& img, const EncodeOptions& opts, const std::string& exif_marker) {
    jpeg_compress_struct& cinfo = s.cinfo;
    cinfo.err = &s.err.pub;
    install(s.err);
    if (setjmp(s.err.jump)) return false;
    jpeg_create_compress(&cinfo);
    s.created = true;
    jpeg_mem_dest(&cinfo, &s.buffer, &s.size);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    switch (img.mode()) {
    case Mode::L:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case Mode::CMYK:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(opts.quality, 0, 100), TRUE);
    if (cinfo.in_color_space == JCS_RGB && opts.subsampling >= 0) {
        static const int kH[3] = {1, 2, 2}, kV[3] = {1, 1, 2};
        const int k = std::min(opts.subsampling, 2);
        cinfo.comp_info[0].h_samp_factor = kH[k];
        cinfo.comp_info[0].v_samp_factor = kV[k];
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    }
    cinfo.optimize_coding = opts.optimize ? TRUE : FALSE;
    if (opts.progressive) jpeg_simple_progression(&cinfo);
    if (opts.dpi) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::clamp(std::lround((*opts.dpi)[0]), 1L, 65535L));
        cinfo.Y_density = UINT16(std::clamp(std::lround((*opts.dpi)[1]), 1L, 65535L));
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif_marker.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif_marker.data()),
                          unsigned(exif_marker.size()));
    if (opts.write_icc && !img.info().icc.empty()) write_icc(cinfo, img.info().icc);

    const cv::Mat& m = detail::pixels(img);
    JSAMPROW rows[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int n = std::min<int>(16, int(cinfo.image_height) - first);
        for (int i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(m.ptr<uint8_t>(first + i));
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

Image decode_jpeg(const std::string& bytes, const LeastSize* least) {
    JpegSegments segments = read_jpeg_segments(bytes);
    Image out;
    DecodeState s{};
    s.out = &out;
    s.segments = &segments;
    s.least = least && *least ? least : nullptr;
    const bool ok = run_decode(s, bytes);
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    if (!ok) {
        if (s.too_big) check_size(s.cinfo.image_width, s.cinfo.image_height);
        if (s.too_big || s.err.over_budget) check_budget(-1);
        if (s.too_much_work || s.watch.over)
            throw Error("JPEG scans would decode more than " + std::to_string(MAX_JPEG_SCAN_WORK) +
                        " blocks, could be decompression bomb DOS attack");
        throw Error(std::string("damaged JPEG file: ") + s.err.message);
    }
    Info& info = out.info();
    info.exif = std::move(segments.exif);
    info.xmp = std::move(segments.xmp);
    info.icc = std::move(segments.icc);
    info.format = formats::codec(formats::Format::Jpeg);
    return out;
}

std::string encode_jpeg(const Image& src, const EncodeOptions& opts) {
    if (mode_has_alpha(src.mode()) || (src.mode() == Mode::P && src.has_transparency()))
        throw Error("cannot write mode " + std::string(src.mode_name()) + " as JPEG");
    Image img = src;
    if (img.mode() == Mode::P) img = convert(img, Mode::RGB);
    else if (img.mode() != Mode::L && img.mode() != Mode::RGB && img.mode() != Mode::CMYK) img = convert(img, Mode::L);
    // CMYK goes out inverted with the Adobe marker libjpeg writes, as it is read back.
    if (img.mode() == Mode::CMYK) {
        Image inv = img.clone();
        cv::bitwise_not(inv.mat(), inv.mat());
        img = inv;
    }

    std::string exif_marker;
    if (opts.write_exif && !src.info().exif.empty()) {
        exif_marker.assign(kExifPrefix);
        exif_marker += src.info().exif;
        if (exif_marker.size() > kMaxMarker) throw Error("EXIF data is too long");
    }
    img.info().icc = src.info().icc;

    EncodeState s{};
    const bool ok = run_encode(s, img, opts, exif_marker);
    std::string out;
    if (ok) out.assign(reinterpret_cast<const char*>(s.buffer), s.size);
    if (s.created) jpeg_destroy_compress(&s.cinfo);
    std::free(s.buffer);
    if (!ok) throw Error(std::string("cannot write JPEG: ") + s.err.message);
    return out;
}

}  // namespace raster::codec_detail

namespace raster {

cv::Size reduced_size(const HeaderSize& full, cv::Size least) {
    const int n = full.reducible ? codec_detail::eighths_for(full.width, full.height, least) : 8;
    return {int((full.width * n + 7) / 8), int((full.height * n + 7) / 8)};
}

}  // namespace raster
