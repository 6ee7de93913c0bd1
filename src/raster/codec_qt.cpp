// BMP and a few rarer formats through Qt's image readers (they need no
// QGuiApplication); BMP is written here.
#include "raster/codec_internal.h"
#include "raster/convert.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace raster::codec_detail {

namespace {

Image from_indexed(const QImage& q) {
    const QList<QRgb> table = q.colorTable();
    // A black-and-white table (Qt may give it either way round) is "1"; the full grey ramp is "L".
    bool grey_ramp = table.size() == 256, bilevel = table.size() == 2;
    for (int i = 0; i < int(table.size()); ++i) {
        const QRgb c = table[i];
        if (!(qRed(c) == i && qGreen(c) == i && qBlue(c) == i)) grey_ramp = false;
        const int v = qRed(c);
        if (!((v == 0 || v == 255) && qGreen(c) == v && qBlue(c) == v) || (i == 1 && v == qRed(table[0])))
            bilevel = false;
    }
    const Mode mode = grey_ramp ? Mode::L : bilevel ? Mode::One : Mode::P;
    Image out(q.width(), q.height(), mode);
    for (int y = 0; y < q.height(); ++y) {
        const uchar* s = q.constScanLine(y);
        uint8_t* d = out.row(y);
        if (mode == Mode::One)
            for (int x = 0; x < q.width(); ++x) d[x] = uint8_t(qRed(table[s[x] & 1]));
        else
            std::memcpy(d, s, size_t(q.width()));
    }
    if (mode == Mode::P) {
        int transparent = -1;
        for (int i = 0; i < int(table.size()); ++i) {
            out.palette().push_back(uint8_t(qRed(table[i])));
            out.palette().push_back(uint8_t(qGreen(table[i])));
            out.palette().push_back(uint8_t(qBlue(table[i])));
            if (qAlpha(table[i]) == 0 && transparent < 0) transparent = i;
        }
        if (transparent >= 0) out.info().transparency = Transparency{.index = transparent};
    }
    return out;
}

Image from_qimage(QImage q) {
    switch (q.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return from_indexed(q.format() == QImage::Format_Indexed8 ? q : q.convertToFormat(QImage::Format_Indexed8));
    case QImage::Format_Grayscale8: {
        Image out(q.width(), q.height(), Mode::L);
        for (int y = 0; y < q.height(); ++y) std::memcpy(out.row(y), q.constScanLine(y), size_t(q.width()));
        return out;
    }
    case QImage::Format_Grayscale16: {
        Image out(q.width(), q.height(), Mode::I16);
        for (int y = 0; y < q.height(); ++y) std::memcpy(out.row(y), q.constScanLine(y), size_t(q.width()) * 2);
        return out;
    }
    default: break;
    }
    const bool alpha = q.hasAlphaChannel();
    const QImage c = q.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    q = QImage();  // freed before the third store is made
    Image out(c.width(), c.height(), alpha ? Mode::RGBA : Mode::RGB);
    const size_t row_bytes = size_t(c.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < c.height(); ++y) std::memcpy(out.row(y), c.constScanLine(y), row_bytes);
    return out;
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Whether run-length coded rows starting at `at` reach the end-of-picture code
// or their last row within the file.
bool rle_complete(const std::string& b, size_t at, int64_t h, int64_t bits) {
    int64_t y = 0;
    while (at + 2 <= b.size()) {
        const uint8_t count = uint8_t(b[at]), code = uint8_t(b[at + 1]);
        at += 2;
        if (count > 0) continue;  // a run of one value
        if (code == 0) ++y;       // end of line
        else if (code == 1) return true;
        else if (code == 2) {  // move right and down
            if (at + 2 > b.size()) return false;
            y += uint8_t(b[at + 1]);
            at += 2;
        } else {  // `code` values as they are, padded to a 16-bit boundary
            const size_t bytes = bits == 8 ? code : (size_t(code) + 1) / 2;
            at += (bytes + 1) & ~size_t(1);
            if (at > b.size()) return false;
        }
        if (y >= h) return true;
    }
    return false;
}

// Qt's BMP reader fills the rows a cut file lacks with black. An uncompressed
// bitmap states exactly how many bytes its rows take, so a file shorter than
// that is refused before Qt sees it; run-length coded rows must reach their
// end code or their last row.
void check_bmp_length(const std::string& b) {
    if (b.size() < 26) throw Error("damaged BMP file: image file is truncated");
    const uint32_t offset = le32(b, 10), header = le32(b, 14);
    int64_t w = 0, h = 0, bits = 0, compression = 0;
    if (header == 12) {
        w = le16(b, 18), h = le16(b, 20), bits = b.size() >= 26 ? le16(b, 24) : 0;
    } else if (header >= 40 && b.size() >= 34) {
        w = int32_t(le32(b, 18)), h = int32_t(le32(b, 22)), bits = le16(b, 28), compression = le32(b, 30);
    } else {
        throw Error("damaged BMP file: unknown header");
    }
    h = h < 0 ? -h : h;
    check_size(w, h);
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        if (!rle_complete(b, offset, h, bits)) throw Error("damaged BMP file: image file is truncated");
        return;
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || bits <= 0 || bits > 32) return;
    const int64_t stride = (w * bits + 31) / 32 * 4;
    if (int64_t(offset) + stride * h > int64_t(b.size())) throw Error("damaged BMP file: image file is truncated");
}

// Qt's Netpbm reader fills what a cut file lacks, or fails only after
// allocating the whole picture: the samples must be there first. Binary
// samples take a fixed number of bytes; text ones at least one character
// each ("P1" needs no space between its digits) and one between numbers.
void check_pnm_length(const std::string& b) {
    const std::optional<PnmHeader> h = pnm_header(b);
    if (!h) throw Error("damaged PNM file: unreadable header");
    check_size(h->width, h->height);
    const int64_t channels = h->kind == '3' || h->kind == '6' ? 3 : 1;
    const int64_t sample_bytes = h->maxval > 255 ? 2 : 1;
    int64_t need = 0;
    switch (h->kind) {
    case '1': need = h->width * h->height; break;
    case '2':
    case '3': need = 2 * h->width * h->height * channels - 1; break;
    case '4': need = (h->width + 7) / 8 * h->height; break;
    default: need = h->width * h->height * channels * sample_bytes; break;
    }
    // The single white space that ends a binary header is part of the header.
    if (int64_t(b.size() - std::min(b.size(), h->data_at)) < need)
        throw Error("damaged PNM file: image file is truncated");
}

}  // namespace

std::optional<PnmHeader> pnm_header(std::string_view head) {
    if (!is_pnm(head)) return std::nullopt;
    PnmHeader h;
    h.kind = head[1];
    const bool bitmap = h.kind == '1' || h.kind == '4';
    int64_t* numbers[3] = {&h.width, &h.height, &h.maxval};
    size_t at = 2;
    for (int i = 0; i < (bitmap ? 2 : 3); ++i) {
        int64_t& n = *numbers[i];
        n = 0;
        while (at < head.size() && (std::isspace(uint8_t(head[at])) || head[at] == '#')) {
            if (head[at] == '#')
                while (at < head.size() && head[at] != '\n' && head[at] != '\r') ++at;
            else
                ++at;
        }
        if (at >= head.size() || !std::isdigit(uint8_t(head[at]))) return std::nullopt;
        for (; at < head.size() && std::isdigit(uint8_t(head[at])); ++at) {
            if (n > (INT64_MAX - 9) / 10) return std::nullopt;
            n = n * 10 + (head[at] - '0');
        }
    }
    if (h.width <= 0 || h.height <= 0 || h.maxval <= 0) return std::nullopt;
    // One white space ends the header of binary samples.
    h.data_at = at < head.size() ? at + 1 : at;
    return h;
}

Image decode_qt(const std::string& bytes, const char* format) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);  // orientation is applied by the caller, once
    QImageReader::setAllocationLimit(QT_ALLOCATION_LIMIT_MIB);
    if (!reader.canRead()) throw Error("cannot identify image file");
    const QSize size = reader.size();
    if (size.isValid()) check_size(size.width(), size.height());
    if (std::strcmp(format, "bmp") == 0) check_bmp_length(bytes);
    if (is_pnm(bytes)) check_pnm_length(bytes);
    // Qt's 32-bit store, our copy in the picture's mode, and Qt's conversion between.
    if (size.isValid()) check_budget(int64_t(size.width()) * size.height() * 7);
    QImage q;
    if (!reader.read(&q) || q.isNull())
        throw Error("damaged " + QByteArray(format).toUpper().toStdString() + " file: " +
                    reader.errorString().toStdString());
    check_size(q.width(), q.height());
    const QColorSpace space = q.colorSpace();
    const int dpm_x = q.dotsPerMeterX(), dpm_y = q.dotsPerMeterY();
    Image out = from_qimage(std::move(q));
    Info& info = out.info();
    info.format = QByteArray(format).toUpper().toStdString();
    if (space.isValid()) info.icc = space.iccProfile().toStdString();
    if (dpm_x > 0 && dpm_y > 0 && info.format != "ICO")
        info.dpi = std::array<double, 2>{dpm_x * 0.0254, dpm_y * 0.0254};
    return out;
}

namespace {

void put16(std::string& s, uint32_t v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

}  // namespace

// Uncompressed Windows bitmap: 1-bit for "1", 8-bit with a colour table for
// "L" and "P", 24-bit BGR for "RGB", 32-bit BGRA for "RGBA"; rows bottom-up.
std::string encode_bmp(const Image& src, const EncodeOptions& opts) {
    Image img = src;
    int bits = 24;
    std::vector<uint8_t> table;  // RGB triples
    switch (src.mode()) {
    case Mode::One:
        bits = 1;
        table = {0, 0, 0, 255, 255, 255};
        break;
    case Mode::L:
        bits = 8;
        for (int i = 0; i < 256; ++i) table.insert(table.end(), 3, uint8_t(i));
        break;
    case Mode::P:
        bits = 8;
        table = src.palette();
        table.resize(256 * 3, 0);
        break;
    case Mode::RGB: break;
    case Mode::RGBA: bits = 32; break;
    case Mode::LA: img = convert(src, Mode::RGBA), bits = 32; break;
    default: img = convert(src, Mode::RGB); break;
    }
    const int w = img.width(), h = img.height();
    const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
    const size_t image_size = stride * size_t(h);
    const size_t colors = table.size() / 3;
    const size_t offset = 14 + 40 + colors * 4;
    if (offset + image_size > 0xffffffffu) throw Error("image too large for BMP");
    auto ppm = [&](int i) { return opts.dpi ? uint32_t(std::lround((*opts.dpi)[size_t(i)] / 0.0254)) : 0u; };

    std::string out;
    out.reserve(offset + image_size);
    out += "BM";
    put32(out, uint32_t(offset + image_size));
    put32(out, 0);
    put32(out, uint32_t(offset));
    put32(out, 40);
    put32(out, uint32_t(w));
    put32(out, uint32_t(h));
    put16(out, 1);
    put16(out, uint32_t(bits));
    put32(out, 0);  // no compression
    put32(out, uint32_t(image_size));
    put32(out, ppm(0));
    put32(out, ppm(1));
    put32(out, uint32_t(colors));
    put32(out, 0);
    for (size_t i = 0; i < colors; ++i) {
        out += char(table[3 * i + 2]);
        out += char(table[3 * i + 1]);
        out += char(table[3 * i]);
        out += char(0);
    }
    std::string row(stride, '\0');
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* p = std::as_const(img).row(y);
        std::fill(row.begin(), row.end(), '\0');
        switch (bits) {
        case 1:
            for (int x = 0; x < w; ++x)
                if (p[x] > 127) row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (0x80 >> (x % 8)));
            break;
        case 8: std::memcpy(row.data(), p, size_t(w)); break;
        case 24:
            for (int x = 0; x < w; ++x) {
                row[size_t(3 * x)] = char(p[3 * x + 2]);
                row[size_t(3 * x + 1)] = char(p[3 * x + 1]);
                row[size_t(3 * x + 2)] = char(p[3 * x]);
            }
            break;
        default:
            for (int x = 0; x < w; ++x) {
                row[size_t(4 * x)] = char(p[4 * x + 2]);
                row[size_t(4 * x + 1)] = char(p[4 * x + 1]);
                row[size_t(4 * x + 2)] = char(p[4 * x]);
                row[size_t(4 * x + 3)] = char(p[4 * x + 3]);
            }
        }
        out += row;
    }
    return out;
}

}  // namespace raster::codec_detail
