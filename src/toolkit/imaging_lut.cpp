#include "toolkit/imaging_lut.h"

#include "toolkit/imaging_alpha.h"
#include "raster/truetype.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace toolkit::imaging {

namespace {

// Longest line looked at; a real .cube line is a few dozen bytes, and the cap
// keeps a file without line breaks from filling memory.
constexpr size_t kMaxLineBytes = size_t(1) << 20;
// The most values a table of the largest size holds; collecting stops there.
constexpr size_t kMaxValues = size_t(Lut3D::kMaxSize) * Lut3D::kMaxSize * Lut3D::kMaxSize * 3;
// The largest table written out with comments is a few tens of MiB; past this
// a file is not read on.
constexpr size_t kMaxFileBytes = size_t(128) << 20;

[[noreturn]] void invalid() { throw raster::Error(std::string(kInvalidCubeMessage)); }

// The line's UTF-8 decoded to code points; bytes that are not part of a valid
// sequence are dropped.
std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, min = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07, min = 0x10000;
        bool ok = len > 0 && i + size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + size_t(k)] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += size_t(len);
        } else {
            ++i;  // an undecodable byte is dropped
        }
    }
    return out;
}

using raster::is_space;

std::vector<std::u32string_view> fields(std::u32string_view s) {
    std::vector<std::u32string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool starts_with_keyword(std::u32string_view line, std::string_view keyword) {
    if (line.size() < keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        char32_t c = line[i];
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c != char32_t(keyword[i])) return false;
    }
    return true;
}

// The field as plain ASCII, or empty when it holds anything else.
std::string ascii(std::u32string_view f) {
    std::string s;
    s.reserve(f.size());
    for (char32_t c : f) {
        if (c >= 0x80) return {};
        s.push_back(char(c));
    }
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal real: optional sign, digits with an optional fraction (or a
// fraction alone), optional exponent. Infinities and NaN are not numbers here.
bool parse_real(std::u32string_view f, float& out) {
    const std::string s = ascii(f);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t digits_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    size_t mantissa_digits = i - digits_start;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t frac_start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        mantissa_digits += i - frac_start;
    }
    if (mantissa_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t exp_start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == exp_start) return false;
    }
    if (i != s.size()) return false;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;  // out of range counts as no number
    if (v > 3.0e38 || v < -3.0e38) return false;
    out = float(v);
    return true;
}

// A decimal integer with an optional sign; very large values saturate.
bool parse_int(std::u32string_view f, long long& out) {
    const std::string s = ascii(f);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
        if (v < 1'000'000'000'000LL) v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}

struct CubeReader {
    uint64_t file_bytes = 0;  // the whole file's length
    long long size = 0;
    bool have_size = false;
    std::vector<float> values;
    uint64_t value_count = 0;
    uint64_t line_no = 0;

    void line(const std::string& raw) {
        ++line_no;
        const std::u32string decoded = decode_utf8(raw);
        const std::u32string_view t = raster::strip(decoded);
        if (t.empty() || t.front() == U'#') return;
        if (starts_with_keyword(t, "LUT_3D_SIZE")) {
            const auto f = fields(t);
            long long n = 0;
            if (!parse_int(f.back(), n))
                throw raster::Error("LUT_3D_SIZE 값이 정수가 아닙니다 (" + std::to_string(line_no) + "번째 줄).");
            // A size no table can have is refused at its line: the rest of
            // a file that may run to a hundred megabytes is never read.
            if (n < Lut3D::kMinSize || n > Lut3D::kMaxSize) refuse_size(n);
            size = n;
            have_size = true;
            return;
        }
        for (std::string_view kw : {"TITLE", "DOMAIN_", "LUT_1D", "LUT_3D_INPUT"})
            if (starts_with_keyword(t, kw)) return;
        const auto f = fields(t);
        if (f.size() != 3) return;
        std::array<float, 3> v{};
        for (int k = 0; k < 3; ++k)
            if (!parse_real(f[size_t(k)], v[size_t(k)])) return;
        value_count += 3;
        // More entries than the largest table holds: no later size line can
        // make the count right, so reading stops here.
        if (value_count > kMaxValues) invalid();
        values.insert(values.end(), v.begin(), v.end());
    }

    // A file too short to hold the n³ rows of its size is refused as one whose
    // count is wrong; a size of 1, or past 65, with room for its rows, as a
    // table that cannot be built.
    [[noreturn]] void refuse_size(long long n) const {
        if (n <= 0) invalid();
        // The shortest row, "0 0 0" and a line break.
        constexpr uint64_t kShortestRow = 6;
        const uint64_t rows = n >= 1'000'000 ? UINT64_MAX / 8 : uint64_t(n) * uint64_t(n) * uint64_t(n);
        if (file_bytes + 1 < rows * kShortestRow) invalid();
        throw raster::Error("3D LUT 크기는 2에서 65 사이여야 합니다: " + std::to_string(n));
    }

    Lut3D finish() {
        if (!have_size) invalid();
        const uint64_t expected = uint64_t(size) * uint64_t(size) * uint64_t(size) * 3;
        if (value_count != expected) invalid();
        return Lut3D(int(size), values);
    }
};

[[noreturn]] void file_error(const std::filesystem::path& path, const char* what) {
    const int e = errno ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(e, std::generic_category()));
}

}  // namespace

Lut3D load_cube_lut(const std::filesystem::path& path) {
    errno = 0;
    // A device or a pipe under a .cube name would never end.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
        errno = EINVAL;
        file_error(path, "cannot read .cube file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) file_error(path, "cannot open .cube file");
    size_t total = 0;
    CubeReader reader;
    std::error_code size_ec;
    const uintmax_t file_bytes = std::filesystem::file_size(path, size_ec);
    reader.file_bytes = size_ec ? UINT64_MAX / 2 : uint64_t(file_bytes);  // unknown: room for any table
    std::string line;
    bool after_cr = false;  // a LF right after a CR belongs to the same line break
    std::vector<char> buf(size_t(1) << 16);
    while (true) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const std::streamsize got = in.gcount();
        if (in.bad()) file_error(path, "cannot read .cube file");
        total += size_t(got);
        if (total > kMaxFileBytes) invalid();
        for (std::streamsize i = 0; i < got; ++i) {
            const char c = buf[size_t(i)];
            if (c == '\n' && after_cr) {
                after_cr = false;
                continue;
            }
            after_cr = c == '\r';
            if (c == '\n' || c == '\r') {
                reader.line(line);
                line.clear();
            } else {
                if (line.size() >= kMaxLineBytes) invalid();
                line.push_back(c);
            }
        }
        if (got < std::streamsize(buf.size())) break;
    }
    if (!line.empty()) reader.line(line);
    return reader.finish();
}

raster::Image apply_cube_lut(const raster::Image& image, const Lut3D& lut) {
    auto [rgb, alpha] = detail::split_alpha(image);
    return raster::apply_lut3d(rgb, lut, alpha);  // what _merge_alpha would make, in the same pass
}

}  // namespace toolkit::imaging
