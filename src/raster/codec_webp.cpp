// WebP through libwebp: still pictures decode straight into the image, animated
// ones through the animation decoder (first frame on its canvas); EXIF, XMP and
// ICC travel in the RIFF container's chunks.
#include "raster/codec_internal.h"
#include "raster/convert.h"
#include "raster/formats.h"

#include <memory>
#include <utility>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace raster::codec_detail {

namespace {

// Returns an owned copy of the first chunk with this four-character code; libwebp counts chunks
// from 1. A missing chunk and an empty one both give an empty string.
std::string chunk(WebPDemuxer* demux, const char fourcc[4]) {
    WebPChunkIterator it;
    std::string out;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        out.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return out;
}

// These deleters let unique_ptr free the libwebp handles on every way out, including the throws.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

}  // namespace

Image decode_webp(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    // Only the headers are parsed here, so the size is checked before any pixel memory is
    // allocated.
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) throw Error("damaged WebP file");
    check_size(features.width, features.height);
    const Mode mode = features.has_alpha ? Mode::RGBA : Mode::RGB;

    // A view, not a copy: the demuxer and the animation decoder read through it, so `bytes` must
    // outlive both.
    WebPData wd{data, bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&wd));
    if (!demux) throw Error("damaged WebP file");
    int frames = int(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));

    Image out;
    if (features.has_animation) {
        // The animation decoder keeps two canvases of RGBA; the picture is a third store.
        const int64_t canvas = int64_t(features.width) * features.height;
        // For a 1000 x 1000 canvas with alpha this is 8,000,000 + 4,000,000 bytes; without alpha
        // the last term is 3,000,000.
        check_budget(canvas * 4 * 2 + canvas * (mode == Mode::RGBA ? 4 : 3));
        WebPAnimDecoderOptions ao;
        WebPAnimDecoderOptionsInit(&ao);
        ao.color_mode = MODE_RGBA;
        ao.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&wd, &ao));
        if (!anim) throw Error("damaged WebP file");
        WebPAnimInfo ai;
        WebPAnimDecoderGetInfo(anim.get(), &ai);
        check_size(ai.canvas_width, ai.canvas_height);
        uint8_t* buf = nullptr;
        int timestamp = 0;
        // The first call yields the first frame composed on the full canvas. `buf` belongs to the
        // decoder and dies with `anim` at the end of this branch.
        if (!WebPAnimDecoderGetNext(anim.get(), &buf, &timestamp)) throw Error("damaged WebP file");
        // The budget was worked out from the header's size, while the picture takes its shape from
        // the decoder's, so the two pixel counts must agree.
        if (int64_t(ai.canvas_width) * ai.canvas_height != canvas) throw Error("damaged WebP file");
        // The decoder's canvas is borrowed: converting or copying it makes the picture's own store.
        const Image borrowed(cv::Mat(int(ai.canvas_height), int(ai.canvas_width), CV_8UC4, buf), Mode::RGBA);
        out = mode == Mode::RGB ? convert(borrowed, Mode::RGB) : Image(borrowed.mat().clone(), Mode::RGBA);
        frames = int(ai.frame_count);
    } else {
        check_budget(int64_t(features.width) * features.height * (mode == Mode::RGBA ? 4 : 3));
        out = Image(new_pixels(features.height, features.width, mode_cv_type(mode)), mode);
        // libwebp is given the buffer's full size along with the stride, and returns null if the
        // picture would not fit. An RGB picture 10 wide and 4 high with 30-byte rows gives 120.
        const size_t size = out.mat().step[0] * size_t(out.height());
        const int stride = int(out.mat().step[0]);
        uint8_t* ok = mode == Mode::RGBA ? WebPDecodeRGBAInto(data, bytes.size(), out.row(0), size, stride)
                                         : WebPDecodeRGBInto(data, bytes.size(), out.row(0), size, stride);
        if (!ok) throw Error("damaged WebP file");
    }
    Info& info = out.info();
    info.exif = strip_exif_prefix(chunk(demux.get(), "EXIF"));
    // The trailing space is part of the code, which must be four characters long.
    info.xmp = chunk(demux.get(), "XMP ");
    info.icc = chunk(demux.get(), "ICCP");
    info.format = formats::codec(formats::Format::Webp);
    info.frames = std::max(frames, 1);
    return out;
}

// Encodes the pixels into a bare WebP first, then wraps it with metadata if there is any. EXIF and
// ICC are taken from `src`, so they don't depend on what the conversion carries over.
std::string encode_webp(const Image& src, const EncodeOptions& opts) {
    Image img = src;
    // A picture whose mode has no alpha channel can still have transparency; it is then expanded
    // to RGBA.
    const bool alpha = mode_has_alpha(src.mode()) || src.has_transparency();
    if (img.mode() != (alpha ? Mode::RGBA : Mode::RGB)) img = convert(src, alpha ? Mode::RGBA : Mode::RGB);

    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Error("cannot write WebP: library version mismatch");
    config.lossless = opts.lossless ? 1 : 0;
    // Out-of-range settings are pulled to the nearest limit rather than refused: quality 120
    // becomes 100, method 9 becomes 6.
    config.quality = float(std::clamp(opts.quality, 0, 100));
    config.method = std::clamp(opts.method, 0, 6);
    if (!WebPValidateConfig(&config)) throw Error("cannot write WebP: invalid settings");

    WebPPicture pic;
    if (!WebPPictureInit(&pic)) throw Error("cannot write WebP: library version mismatch");
    pic.width = img.width();
    pic.height = img.height();
    // Must be set before the import, which fills either the ARGB or the YUV planes according to
    // it. Lossless coding works on ARGB.
    pic.use_argb = config.lossless;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const uint8_t* first = std::as_const(img).row(0);
    const int stride = int(std::as_const(img).mat().step[0]);
    const int imported =
        alpha ? WebPPictureImportRGBA(&pic, first, stride) : WebPPictureImportRGB(&pic, first, stride);
    const int encoded = imported && WebPEncode(&config, &pic);
    // The code is saved, and picture and writer are released, before the throw below, as neither
    // has a deleter of its own.
    const WebPEncodingError code = pic.error_code;
    WebPPictureFree(&pic);
    std::string out;
    if (encoded) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) throw Error("cannot write WebP (error " + std::to_string(int(code)) + ")");

    const std::string exif = opts.write_exif ? src.info().exif : std::string();
    const std::string icc = opts.write_icc ? src.info().icc : std::string();
    if (exif.empty() && icc.empty()) return out;

    // Metadata goes in through the muxer, which rewrites the container (VP8X).
    WebPData bitstream{reinterpret_cast<const uint8_t*>(out.data()), out.size()};
    // With 0 the muxer refers to the bytes of `out` without copying, so `out` must stay unchanged
    // until the file is assembled.
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 0));
    if (!mux) throw Error("cannot write WebP metadata");
    auto set = [&](const char* fourcc, const std::string& payload) {
        if (payload.empty()) return;
        WebPData d{reinterpret_cast<const uint8_t*>(payload.data()), payload.size()};
        // The final 1 makes the muxer keep its own copy of the payload.
        if (WebPMuxSetChunk(mux.get(), fourcc, &d, 1) != WEBP_MUX_OK) throw Error("cannot write WebP metadata");
    };
    set("ICCP", icc);
    set("EXIF", exif);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) throw Error("cannot write WebP metadata");
    // The assembled bytes are allocated by libwebp, so they are copied out and then released.
    std::string result(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return result;
}

}  // namespace raster::codec_detail
