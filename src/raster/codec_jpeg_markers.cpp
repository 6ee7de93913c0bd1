// A JPEG file's markers read and rewritten without decoding: the EXIF block a
// file holds, the same compressed picture with another EXIF block, and what
// the decoder takes from the segments before libjpeg reads them.
#include "raster/codec_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace raster {

namespace {

using codec_detail::kExifPrefix;
using codec_detail::kIccPrefix;

constexpr std::string_view kJfifPrefix{"JFIF\0", 5};
constexpr std::string_view kJfxxPrefix{"JFXX\0", 5};
constexpr std::string_view kXmpPrefix{"http://ns.adobe.com/xap/1.0/\0", 29};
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

// Where the entropy-coded data that starts at `at` ends: at the first marker
// of its own, which follows it. 0xFF inside the data is followed by a stuffed
// zero, a restart marker or fill. npos when the bytes end first.
size_t entropy_end(std::string_view s, size_t at) {
    for (;;) {
        const size_t ff = s.find('\xFF', at);
        if (ff == std::string_view::npos || ff + 1 >= s.size()) return std::string_view::npos;
        const uint8_t next = uint8_t(s[ff + 1]);
        if (next != 0x00 && (next < 0xD0 || next > 0xD7) && next != 0xFF) return ff;
        at = ff + (next == 0xFF ? 1 : 2);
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
        at = entropy_end(s, at);
        if (at == std::string_view::npos) damaged("the picture data has no end");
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

// The frame's size and components, as the scans' block counts need them.
struct Frame {
    struct Component {
        uint8_t id = 0;
        int h = 1, v = 1;
    };
    int64_t width = 0, height = 0;
    int h_max = 1, v_max = 1;
    std::vector<Component> components;
};

bool is_frame(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

std::optional<Frame> read_frame(std::string_view p) {
    if (p.size() < 6) return std::nullopt;
    Frame f;
    f.height = be16(p, 1);
    f.width = be16(p, 3);
    const size_t n = uint8_t(p[5]);
    if (p.size() < 6 + 3 * n) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
        // Factors outside 1..4 are refused by the decoder; here they only must not divide by zero.
        const uint8_t hv = uint8_t(p[6 + 3 * i + 1]);
        const Frame::Component c{uint8_t(p[6 + 3 * i]), std::clamp(hv >> 4, 1, 4), std::clamp(hv & 15, 1, 4)};
        f.h_max = std::max(f.h_max, c.h);
        f.v_max = std::max(f.v_max, c.v);
        f.components.push_back(c);
    }
    return f;
}

int64_t round_up(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The blocks the scan whose header is `p` decodes, as libjpeg lays them out:
// one component's own blocks, or whole MCUs of every component in the scan.
int64_t scan_blocks(const Frame& f, std::string_view p) {
    if (p.empty()) return 0;
    const size_t n = uint8_t(p[0]);
    if (p.size() < 1 + 2 * n) return 0;
    int64_t per_mcu = 0;
    const Frame::Component* one = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const auto c = std::find_if(f.components.begin(), f.components.end(),
                                    [&](const Frame::Component& k) { return k.id == uint8_t(p[1 + 2 * i]); });
        if (c == f.components.end()) return 0;  // the decoder refuses the scan
        per_mcu += c->h * c->v;
        one = &*c;
    }
    if (n == 1) return round_up(f.width * one->h, 8 * f.h_max) * round_up(f.height * one->v, 8 * f.v_max);
    return round_up(f.width, 8 * f.h_max) * round_up(f.height, 8 * f.v_max) * per_mcu;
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

namespace codec_detail {

int64_t jpeg_scan_work(int64_t blocks) { return blocks + kJpegScanSetupWork; }

JpegSegments read_jpeg_segments(std::string_view s) {
    JpegSegments out;
    if (s.size() < 4 || uint8_t(s[0]) != 0xFF || uint8_t(s[1]) != SOI) return out;
    std::optional<Frame> frame;
    bool scanned = false;
    std::array<std::optional<std::string_view>, 256> icc;
    size_t at = 2;
    // Markers as libjpeg reads them: fill bytes before one, standalone ones
    // skipped. Anything else where a marker belongs is data the decoder
    // refuses, and the walk ends there, as it does at the end of image.
    while (at < s.size() && uint8_t(s[at]) == 0xFF) {
        while (at < s.size() && uint8_t(s[at]) == 0xFF) ++at;
        if (at >= s.size()) break;
        const uint8_t m = uint8_t(s[at++]);
        if (m == EOI || m == SOI || m == 0x00) break;
        if (standalone(m)) continue;
        if (at + 2 > s.size()) break;
        // A length below 2 holds nothing, and libjpeg reads on right after it.
        const size_t length = std::max<size_t>(be16(s, at), 2);
        if (at + length > s.size()) break;
        const std::string_view payload = s.substr(at + 2, length - 2);
        at += length;
        if (is_frame(m) && !frame) {
            frame = read_frame(payload);
        } else if (m == SOS) {
            out.scan_work += jpeg_scan_work(frame ? scan_blocks(*frame, payload) : 0);
            scanned = true;
            at = entropy_end(s, at);
            if (at == std::string_view::npos) break;
        } else if (scanned) {
            // Metadata stands before the picture data.
        } else if (m == APP1 && starts(payload, kExifPrefix)) {
            if (out.exif.empty()) out.exif = payload.substr(kExifPrefix.size());
        } else if (m == APP1 && starts(payload, kXmpPrefix)) {
            if (out.xmp.empty()) out.xmp = payload.substr(kXmpPrefix.size());
        } else if (m == APP2 && payload.size() > kIccPrefix.size() + 2 && starts(payload, kIccPrefix)) {
            // Chunks number themselves 1..N; the first of each number counts.
            std::optional<std::string_view>& chunk = icc[uint8_t(payload[kIccPrefix.size()])];
            if (!chunk) chunk = payload.substr(kIccPrefix.size() + 2);
        }
    }
    // The profile is its chunks in order from 1, none missing and none beyond.
    size_t count = 1;
    while (count < icc.size() && icc[count]) ++count;
    if (count > 1 && std::none_of(icc.begin() + long(count), icc.end(), [](const auto& c) { return c.has_value(); }) &&
        !icc[0]) {
        for (size_t i = 1; i < count; ++i) out.icc += *icc[i];
    }
    return out;
}

}  // namespace codec_detail

}  // namespace raster
