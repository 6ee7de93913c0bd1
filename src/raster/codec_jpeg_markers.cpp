// A JPEG file's markers read and rewritten without decoding: the EXIF block a
// file holds, and the same compressed picture with another EXIF block.
#include "raster/codec_internal.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace raster {

namespace {

using codec_detail::kExifPrefix;

constexpr std::string_view kJfifPrefix{"JFIF\0", 5};
constexpr std::string_view kJfxxPrefix{"JFXX\0", 5};
constexpr std::string_view kIccPrefix{"ICC_PROFILE\0", 12};
constexpr std::string_view kAdobePrefix{"Adobe", 5};
constexpr size_t kMaxPayload = 65533;  // bytes after the length field of one segment

constexpr uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP14 = 0xEE, COM = 0xFE;

// One marker segment before the picture data: its marker and the bytes after
// the length field.
struct Segment {
    uint8_t marker = 0;
    std::string_view payload;
};

// A file's segments up to its first scan, and where that scan's segment starts.
struct Layout {
    std::vector<Segment> head;
    size_t scan = 0;
};

[[noreturn]] void damaged(const char* what) { throw Error(std::string("damaged JPEG file: ") + what); }

uint16_t be16(std::string_view s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }

// Reads the marker at `at` (after any fill bytes); `at` moves past it.
uint8_t marker_at(std::string_view s, size_t& at) {
    if (at >= s.size() || uint8_t(s[at]) != 0xFF) damaged("a marker is missing");
    while (at < s.size() && uint8_t(s[at]) == 0xFF) ++at;
    if (at >= s.size()) damaged("the file ends inside a marker");
    return uint8_t(s[at++]);
}

// The payload of the length-prefixed segment whose length field is at `at`; `at` moves past it.
std::string_view payload_at(std::string_view s, size_t& at) {
    if (at + 2 > s.size()) damaged("the file ends inside a segment");
    const size_t length = be16(s, at);
    if (length < 2 || at + length > s.size()) damaged("a segment runs past the end");
    const std::string_view payload = s.substr(at + 2, length - 2);
    at += length;
    return payload;
}

bool standalone(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

Layout read_layout(std::string_view s) {
    if (s.size() < 4 || uint8_t(s[0]) != 0xFF || uint8_t(s[1]) != SOI) damaged("no start of image");
    Layout out;
    size_t at = 2;
    for (;;) {
        const size_t start = at;
        const uint8_t m = marker_at(s, at);
        if (m == SOS) {
            out.scan = start;
            return out;
        }
        if (m == SOI || m == EOI) damaged("no picture data before the end of image");
        if (standalone(m)) continue;
        out.head.push_back({m, payload_at(s, at)});
    }
}

// The end of the picture data that starts with the scan segment at `at`: just
// past its end-of-image marker. Later scans and the tables between them are
// part of it; what follows the end of image (another picture a camera
// appended) is not.
size_t picture_end(std::string_view s, size_t at) {
    for (;;) {
        const uint8_t m = marker_at(s, at);
        if (m == EOI) return at;
        if (standalone(m)) continue;
        payload_at(s, at);
        if (m != SOS) continue;
        // Entropy-coded data: 0xFF is followed by a stuffed zero, a restart
        // marker or fill when it is not a marker of its own.
        for (;;) {
            const size_t ff = s.find('\xFF', at);
            if (ff == std::string_view::npos || ff + 1 >= s.size()) damaged("the picture data has no end");
            const uint8_t next = uint8_t(s[ff + 1]);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at = ff + (next == 0xFF ? 1 : 2);
                continue;
            }
            at = ff;
            break;
        }
    }
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The application segments a decoder needs or that describe the pixels' colours.
bool kept(const Segment& seg) {
    if (seg.marker == APP0) return starts(seg.payload, kJfifPrefix) || starts(seg.payload, kJfxxPrefix);
    if (seg.marker == APP2) return starts(seg.payload, kIccPrefix);
    if (seg.marker == APP14) return starts(seg.payload, kAdobePrefix);
    return !(seg.marker >= APP0 && seg.marker <= 0xEF) && seg.marker != COM;
}

void put_segment(std::string& out, uint8_t marker, std::string_view payload) {
    const size_t length = payload.size() + 2;
    out += '\xFF';
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    out.append(payload);
}

}  // namespace

std::string jpeg_exif(const std::string& jpeg) {
    for (const Segment& seg : read_layout(jpeg).head)
        if (seg.marker == APP1 && starts(seg.payload, kExifPrefix))
            return std::string(seg.payload.substr(kExifPrefix.size()));
    return {};
}

std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif) {
    if (exif.size() + kExifPrefix.size() > kMaxPayload) throw Error("EXIF data is too long");
    const std::string_view s(jpeg);
    const Layout layout = read_layout(s);
    const size_t end = picture_end(s, layout.scan);
    std::string out;
    out.reserve(end);
    out.append(s.substr(0, 2));
    // The JFIF segment first, as its standard asks, then the EXIF block, then
    // the rest in the file's own order.
    size_t i = 0;
    for (; i < layout.head.size() && layout.head[i].marker == APP0; ++i)
        if (kept(layout.head[i])) put_segment(out, APP0, layout.head[i].payload);
    if (!exif.empty()) put_segment(out, APP1, std::string(kExifPrefix) + exif);
    for (; i < layout.head.size(); ++i)
        if (kept(layout.head[i])) put_segment(out, layout.head[i].marker, layout.head[i].payload);
    out.append(s.substr(layout.scan, end - layout.scan));
    return out;
}

}  // namespace raster
