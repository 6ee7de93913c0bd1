/*
 * Assembles JPEG streams byte by byte, with segment for the marker segments and Bits for the
 * entropy-coded data. The flat picture uses Huffman tables cut down to what zero coefficients
 * need, so a block costs one bit in a DC scan, and up to 32767 blocks share a few bits in an AC
 * scan. The two functions at the end make scan scripts for it; only the first of them asks
 * libjpeg.
 */
#include "support/jpeg_bombs.h"

#include <algorithm>
#include <cstdio>

namespace testutil {

namespace {

// High byte first, the order of JPEG's 16-bit numbers: 300 becomes 01 2C.
void put16(std::string& s, int v) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

void segment(std::string& s, uint8_t marker, std::string_view payload) {
    s += '\xFF';
    s += char(marker);
    // The length counts its own two bytes, so a payload may hold at most 65533.
    put16(s, int(payload.size()) + 2);
    s.append(payload);
}

// Entropy-coded bits, most significant first, with a zero stuffed after every
// 0xFF and the last byte filled with ones.
class Bits {
public:
    explicit Bits(std::string& out) : _out(out) {}
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            _byte = uint8_t(_byte << 1 | ((value >> i) & 1));
            if (++_filled == 8) flush_byte();
        }
    }
    // Fills the open byte bit by bit, then appends whole zero bytes at once, which need no
    // stuffing. With 3 bits pending and a count of 20, 5 bits close the byte, one zero byte
    // follows and 7 bits stay pending.
    void zeros(int64_t count) {
        for (; count > 0 && _filled != 0; --count) put(0, 1);
        _out.append(size_t(count / 8), '\0');
        put(0, int(count % 8));
    }
    void end() {
        while (_filled != 0) put(1, 1);
    }

private:
    void flush_byte() {
        _out += char(_byte);
        if (_byte == 0xFF) _out += '\0';
        _byte = 0;
        _filled = 0;
    }
    std::string& _out;
    uint8_t _byte = 0;
    int _filled = 0;
};

// Division rounded up, for a >= 0 and b > 0: up(17, 8) is 3.
int64_t up(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::string with_segments(const std::string& jpeg, uint8_t marker, std::string_view payload, int count) {
    std::string one;
    segment(one, marker, payload);
    std::string out = jpeg.substr(0, 2);
    out.reserve(jpeg.size() + one.size() * size_t(count));
    for (int i = 0; i < count; ++i) out += one;
    // Throws std::out_of_range when `jpeg` is shorter than its two-byte start marker.
    out.append(jpeg, 2);
    return out;
}

std::string flat_progressive_jpeg(int width, int height, int components, const std::vector<jpeg_scan_info>& scans,
                                  int luma_h, int luma_v) {
    std::string s("\xFF\xD8", 2);
    // Table 0 with every quantizer step 1; the steps do not matter to coefficients that are all
    // zero.
    segment(s, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    // DC: category 0 alone, code "0". AC: the end-of-band runs EOB0..EOB14,
    // the run of EOBn coded as n in four bits.
    std::string dht(1, '\x00');
    // Sixteen counts of codes by length come before the symbols; here there is one code of 1 bit.
    dht += '\1';
    dht.append(15, '\0');
    dht += '\0';
    // Class 1 (AC), table 0: no codes of 1 to 3 bits, then fifteen of 4 bits, 0000 to 1110. The
    // code of all ones stays unused, as JPEG demands.
    dht += '\x10';
    dht.append(3, '\0');
    dht += char(15);
    dht.append(12, '\0');
    for (int n = 0; n < 15; ++n) dht += char(n << 4);
    segment(s, 0xC4, dht);
    std::string sof;
    sof += char(8);
    put16(sof, height);
    put16(sof, width);
    sof += char(components);
    const int hs[3] = {luma_h, 1, 1}, vs[3] = {luma_v, 1, 1};
    for (int c = 0; c < components; ++c) {
        sof += char(c + 1);
        sof += char(hs[c] << 4 | vs[c]);
        sof += '\0';
    }
    segment(s, 0xC2, sof);
    const int h_max = components == 1 ? 1 : luma_h, v_max = components == 1 ? 1 : luma_v;
    for (const jpeg_scan_info& scan : scans) {
        std::string sos;
        sos += char(scan.comps_in_scan);
        int64_t blocks = 0;
        for (int i = 0; i < scan.comps_in_scan; ++i) {
            const int c = scan.component_index[i];
            sos += char(c + 1);
            sos += '\0';
            blocks += hs[c] * vs[c];
        }
        // A scan of one component holds just the blocks its own samples need, an interleaved one
        // whole MCUs. At 17 x 17 with luma 2 x 2, luma alone has 3 x 3 = 9 blocks, while all three
        // components have 2 x 2 MCUs of 6 blocks, 24 in all.
        if (scan.comps_in_scan == 1) {
            const int c = scan.component_index[0];
            const int h = components == 1 ? 1 : hs[c], v = components == 1 ? 1 : vs[c];
            blocks = up(int64_t(width) * h, 8 * h_max) * up(int64_t(height) * v, 8 * v_max);
        } else {
            blocks *= up(width, 8 * h_max) * up(height, 8 * v_max);
        }
        sos += char(scan.Ss);
        sos += char(scan.Se);
        sos += char(scan.Ah << 4 | scan.Al);
        segment(s, 0xDA, sos);
        Bits bits(s);
        if (scan.Ss == 0) {
            bits.zeros(blocks);  // a zero difference, or a refinement bit of zero, a block
        } else {
            // EOBn covers 2^n blocks plus the number in the n bits after it, at most 32767 for
            // EOB14. A run of 5 gives n = 2 and a rest of 1: 0010, then 01. Refinement scans need
            // no correction bits, as no coefficient is ever nonzero.
            for (int64_t left = blocks; left > 0;) {
                const int64_t run = std::min<int64_t>(left, 32767);
                int n = 0;
                while ((int64_t(2) << n) <= run) ++n;
                bits.put(uint32_t(n), 4);
                bits.put(uint32_t(run - (int64_t(1) << n)), n);
                left -= run;
            }
        }
        bits.end();
    }
    s += "\xFF\xD9";
    return s;
}

std::vector<jpeg_scan_info> simple_progression(int components) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    c.input_components = components;
    // The defaults set up the components from the colour space, and the script is built from
    // those. Nothing is compressed, so no destination is needed.
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    // Copied out first, since jpeg_destroy_compress frees the memory the script lies in.
    std::vector<jpeg_scan_info> out(c.scan_info, c.scan_info + c.num_scans);
    jpeg_destroy_compress(&c);
    return out;
}

std::vector<jpeg_scan_info> coefficient_by_coefficient(int refinements) {
    std::vector<jpeg_scan_info> scans{{1, {0, 0, 0, 0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, refinements});
        // With two refinements, coefficient k gets the (Ah, Al) pairs (0, 2), (2, 1) and (1, 0).
        for (int a = refinements; a > 0; --a) scans.push_back({1, {0, 0, 0, 0}, k, k, a, a - 1});
    }
    return scans;
}

}  // namespace testutil
