// GIF through giflib: the first frame is read as a "P" image on the logical
// screen; writing quantises with our own palette code.
#include "raster/codec_internal.h"
#include "raster/convert.h"
#include "raster/formats.h"
#include "raster/quantize.h"

#include <cstring>
#include <utility>

#include <gif_lib.h>

namespace raster::codec_detail {

namespace {

struct Source {
    const std::string* bytes;
    size_t pos = 0;
};

int read_bytes(GifFileType* gif, GifByteType* buf, int len) {
    auto* src = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(len, 0)), src->bytes->size() - src->pos);
    std::memcpy(buf, src->bytes->data() + src->pos, n);
    src->pos += n;
    return int(n);
}

int write_bytes(GifFileType* gif, const GifByteType* buf, int len) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), size_t(len));
    return len;
}

struct Decoder {
    GifFileType* gif = nullptr;
    ~Decoder() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

struct Encoder {
    GifFileType* gif = nullptr;
    ColorMapObject* map = nullptr;
    ~Encoder() {
        int err = 0;
        if (gif) EGifCloseFile(gif, &err);
        if (map) GifFreeMapObject(map);
    }
};

[[noreturn]] void fail(const char* what, int code) {
    const char* text = GifErrorString(code);
    throw Error(std::string(what) + ": " + (text ? text : "unknown error"));
}

// Skips the data of one image or extension without decoding it.
void skip_extension(GifFileType* gif, GifByteType* ext) {
    while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) fail("damaged GIF file", gif->Error);
}

// Skips the rest of the compressed data of the current image; false when the
// data is damaged.
bool skip_image_data(GifFileType* gif) {
    GifByteType* block = nullptr;
    do
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    while (block);
    return true;
}

// giflib keeps a record of every image descriptor it reads, growing one array
// by an entry a frame; where growing copies the array (as under the address
// sanitizer), a file of a hundred thousand frames costs time quadratic in
// them. Nothing here reads the records: each is dropped as soon as it is made,
// so that the count starts again from none.
void forget_saved_images(GifFileType* gif) {
    GifFreeSavedImages(gif);
    gif->SavedImages = nullptr;
    gif->ImageCount = 0;
}

}  // namespace

Image decode_gif(const std::string& bytes) {
    Source src{&bytes};
    Decoder d;
    int err = 0;
    d.gif = DGifOpen(&src, read_bytes, &err);
    if (!d.gif) fail("damaged GIF file", err);
    GifFileType* gif = d.gif;
    check_size(gif->SWidth, gif->SHeight);

    Image out;
    std::optional<int> transparent;
    std::optional<int> frame_transparent;
    int frames = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            if (frames > 0) break;  // trailing damage after the first frame does not matter
            fail("damaged GIF file", gif->Error);
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                if (frames > 0) break;
                fail("damaged GIF file", gif->Error);
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && frames == 0) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK && gcb.TransparentColor >= 0)
                    frame_transparent = gcb.TransparentColor;
            }
            skip_extension(gif, ext);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            if (frames > 0) break;
            fail("damaged GIF file", gif->Error);
        }
        forget_saved_images(gif);
        ++frames;
        const GifImageDesc& desc = gif->Image;
        if (frames > 1) {
            // Count the later frames only: skip their compressed data.
            if (!skip_image_data(gif)) break;
            continue;
        }
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        transparent = frame_transparent;
        // Outside the first frame the screen shows the transparent (else background) index.
        const int fill = transparent ? *transparent : gif->SColorMap ? gif->SBackGroundColor : 0;
        out = Image(gif->SWidth, gif->SHeight, Mode::P, Color::grey(uint8_t(fill)));
        if (map) {
            for (int i = 0; i < map->ColorCount; ++i) {
                out.palette().push_back(map->Colors[i].Red);
                out.palette().push_back(map->Colors[i].Green);
                out.palette().push_back(map->Colors[i].Blue);
            }
        } else {
            for (int i = 0; i < 256; ++i) out.palette().insert(out.palette().end(), 3, uint8_t(i));
        }
        if (desc.Width <= 0 || desc.Height <= 0) {
            if (!skip_image_data(gif)) break;
            continue;
        }
        std::vector<GifPixelType> line(size_t(desc.Width));
        // Interlaced frames come in four passes of rows.
        std::vector<int> order;
        if (desc.Interlace) {
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < desc.Height; ++y) order.push_back(y);
        }
        // Rows below the screen are never seen: decoding stops after the last
        // row that lands on it (a frame far outside a small screen would
        // otherwise cost minutes), and the rest of its data is skipped unread.
        int visible = std::max(0, std::min(desc.Height, out.height() - desc.Top));
        if (desc.Left >= out.width()) visible = 0;
        size_t decoded = 0;
        for (int y : order) {
            if (visible == 0) break;
            ++decoded;
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) fail("damaged GIF file", gif->Error);
            const int oy = desc.Top + y;
            if (oy < 0 || oy >= out.height()) continue;
            --visible;
            uint8_t* row = out.row(oy);
            for (int x = 0; x < desc.Width; ++x) {
                const int ox = desc.Left + x;
                if (ox >= 0 && ox < out.width()) row[ox] = line[size_t(x)];
            }
        }
        if (decoded < order.size() && !skip_image_data(gif)) break;
    }
    if (frames == 0) throw Error("damaged GIF file: no image");
    if (transparent) out.info().transparency = Transparency{.index = *transparent};
    out.info().format = formats::codec(formats::Format::Gif);
    out.info().frames = frames;
    return out;
}

std::string encode_gif(const Image& src, const EncodeOptions&) {
    Image img = src;
    std::optional<int> transparent;
    if (img.mode() == Mode::P) {
        const auto& tr = img.info().transparency;
        if (tr && tr->index) transparent = tr->index;
        else if (tr)
            for (size_t i = 0; i < tr->palette_alpha.size(); ++i)
                if (tr->palette_alpha[i] == 0) {
                    transparent = int(i);
                    break;
                }
    } else {
        img = quantize(src, 256);
        if (img.has_transparency() && img.info().transparency->index) transparent = img.info().transparency->index;
    }

    double max_index = 0;
    cv::minMaxLoc(std::as_const(img).mat(), nullptr, &max_index);
    const int needed = std::max({img.palette_size(), int(max_index) + 1, transparent ? *transparent + 1 : 0, 2});
    int count = 2;
    while (count < needed) count *= 2;
    std::vector<GifColorType> colors(size_t(count), GifColorType{0, 0, 0});
    for (int i = 0; i < img.palette_size(); ++i) {
        const uint8_t* p = img.palette().data() + 3 * i;
        colors[size_t(i)] = GifColorType{p[0], p[1], p[2]};
    }

    std::string out;
    Encoder e;
    int err = 0;
    e.map = GifMakeMapObject(count, colors.data());
    if (!e.map) throw Error("cannot write GIF: out of memory");
    e.gif = EGifOpen(&out, write_bytes, &err);
    if (!e.gif) fail("cannot write GIF", err);
    GifFileType* gif = e.gif;
    EGifSetGifVersion(gif, transparent.has_value());
    if (EGifPutScreenDesc(gif, img.width(), img.height(), 8, 0, e.map) == GIF_ERROR) fail("cannot write GIF", gif->Error);
    if (transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = *transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) fail("cannot write GIF", gif->Error);
    }
    if (EGifPutImageDesc(gif, 0, 0, img.width(), img.height(), false, nullptr) == GIF_ERROR)
        fail("cannot write GIF", gif->Error);
    for (int y = 0; y < img.height(); ++y)
        if (EGifPutLine(gif, const_cast<uint8_t*>(std::as_const(img).row(y)), img.width()) == GIF_ERROR)
            fail("cannot write GIF", gif->Error);
    e.gif = nullptr;
    if (EGifCloseFile(gif, &err) == GIF_ERROR) fail("cannot write GIF", err);
    return out;
}

}  // namespace raster::codec_detail
