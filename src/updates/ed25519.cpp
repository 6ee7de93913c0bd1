/*
 * Signs and verifies messages on the Ed25519 curve, built up in layers. Field elements of five
 * 51-bit limbs carry the point arithmetic, and separate 64-bit limb integers carry the arithmetic
 * modulo L. Signing expands the secret, derives a nonce, multiplies the base point and reduces the
 * closing sum; verification decodes the key and R, then compares two points. Limbs may be slightly
 * oversized between operations, so equality, parity and encoding go through fe_to_bytes, which
 * yields the one reduced form. The curve constants are computed on first use and then shared.
 */
#include "updates/ed25519.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace updates::ed25519 {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
constexpr u64 MASK51 = (u64(1) << 51) - 1;

// One pass of carries; the overflow of the top limb comes back times 19,
// since 2^255 = 19 modulo p.
void carry(std::array<u64, 5>& a) {
    for (int i = 0; i < 4; ++i) {
        a[i + 1] += a[i] >> 51;
        a[i] &= MASK51;
    }
    a[0] += 19 * (a[4] >> 51);
    a[4] &= MASK51;
    // The folded carry can push limb 0 past 51 bits again, so its excess moves on. Limb 1 may end
    // slightly above 51 bits, which the field operations tolerate.
    a[1] += a[0] >> 51;
    a[0] &= MASK51;
}

// Writes `head` at the low end, `last` in byte 31 and `fill` between them. With 0xed, 0xff and
// 0x7f this is 2^255 - 1 with 18 taken from the lowest byte, which is 2^255 - 19.
Scalar load_le(std::initializer_list<std::uint8_t> head, std::uint8_t fill, std::uint8_t last) {
    Scalar s;
    s.fill(fill);
    std::size_t i = 0;
    for (auto b : head) s[i++] = b;
    s[31] = last;
    return s;
}

// Exponents and bounds as little-endian bytes.
const Scalar P_BYTES = load_le({0xed}, 0xff, 0x7f);          // p
const Scalar P_MINUS_2 = load_le({0xeb}, 0xff, 0x7f);        // p - 2
const Scalar P_PLUS_3_DIV_8 = load_le({0xfe}, 0xff, 0x0f);   // (p + 3) / 8
const Scalar P_MINUS_1_DIV_4 = load_le({0xfb}, 0xff, 0x1f);  // (p - 1) / 4
const Scalar L_BYTES = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Square-and-multiply from the highest bit down. Leading zero bits only square 1, so short
// exponents need no special case.
Fe fe_pow(const Fe& a, const Scalar& e) {
    Fe r = fe_from_u64(1);
    for (int i = 255; i >= 0; --i) {
        r = fe_mul(r, r);
        if ((e[i / 8] >> (i % 8)) & 1) r = fe_mul(r, a);
    }
    return r;
}

bool fe_equal(const Fe& a, const Fe& b) { return fe_to_bytes(a) == fe_to_bytes(b); }
int fe_parity(const Fe& a) { return fe_to_bytes(a)[0] & 1; }
Fe fe_neg(const Fe& a) { return fe_sub(Fe{}, a); }

// Little-endian multi-limb integers for the scalar side.
using Limbs4 = std::array<u64, 4>;

Limbs4 to_limbs(const Scalar& s) {
    Limbs4 r{};
    for (int i = 0; i < 32; ++i) r[i / 8] |= u64(s[i]) << (8 * (i % 8));
    return r;
}

Scalar from_limbs(const Limbs4& l) {
    Scalar s{};
    for (int i = 0; i < 32; ++i) s[i] = std::uint8_t(l[i / 8] >> (8 * (i % 8)));
    return s;
}

// Compares from the most significant limb; equal values count as geq, so reduce_mod_l turns a
// remainder of exactly L into 0.
bool limbs_geq(const Limbs4& a, const Limbs4& b) {
    for (int i = 3; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void limbs_sub(Limbs4& a, const Limbs4& b) {
    u64 borrow = 0;
    for (int i = 0; i < 4; ++i) {
        // A negative difference wraps in 128 bits and leaves the high half non-zero, which marks
        // the borrow. The last borrow is dropped, so a must not be less than b.
        u128 d = u128(a[i]) - b[i] - borrow;
        a[i] = u64(d);
        borrow = (d >> 64) ? 1 : 0;
    }
}

// Any little-endian byte string modulo L, by binary long division: the
// remainder stays below 2L < 2^254, so four limbs hold it.
Scalar reduce_mod_l(ByteView bytes) {
    const Limbs4 l = to_limbs(L_BYTES);
    Limbs4 rem{};
    for (std::size_t bit = bytes.size() * 8; bit-- > 0;) {
        // Each step doubles the remainder and brings in the next lower bit, so one subtraction is
        // enough. With 7 in place of L, remainder 5 and next bit 1 give 11, which becomes 4.
        for (int i = 3; i > 0; --i) rem[i] = (rem[i] << 1) | (rem[i - 1] >> 63);
        rem[0] = (rem[0] << 1) | ((bytes[bit / 8] >> (bit % 8)) & 1);
        if (limbs_geq(rem, l)) limbs_sub(rem, l);
    }
    return from_limbs(rem);
}

Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

Fe fe_from_u64(std::uint64_t x) {
    Fe r;
    r.v[0] = x & MASK51;
    r.v[1] = x >> 51;
    return r;
}

Fe fe_from_bytes(const Scalar& b) {
    u64 w[4] = {};
    for (int i = 0; i < 32; ++i) w[i / 8] |= u64(b[i]) << (8 * (i % 8));
    Fe r;
    // Limb i starts at bit 51 * i, that is at bits 0, 51, 102, 153 and 204. Limb 2, for example,
    // begins at bit 38 of word 1, since 102 = 64 + 38, and takes its upper part from word 2.
    r.v[0] = w[0] & MASK51;
    r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & MASK51;
    r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & MASK51;
    r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & MASK51;
    r.v[4] = w[3] >> 12;  // 52 bits: bit 255 folds back through carry
    carry(r.v);
    return r;
}

Scalar fe_to_bytes(const Fe& a) {
    auto h = a.v;
    carry(h);
    carry(h);
    // h < 2^255 now; h >= p exactly when h + 19 reaches 2^255.
    auto t = h;
    t[0] += 19;
    for (int i = 0; i < 4; ++i) {
        t[i + 1] += t[i] >> 51;
        t[i] &= MASK51;
    }
    // Dropping bit 255 from h + 19 leaves h + 19 - 2^255, which is h - p. For h = p + 3, t is
    // 2^255 + 3 and the result is 3.
    if (t[4] >> 51) {
        t[4] &= MASK51;
        h = t;
    }
    u64 w[4];
    // Bits shifted out at the top of one word are picked up by the right shift in the next. The
    // limbs must be fully carried here, because an oversized limb would overlap its neighbour in
    // the OR. Bit 255 stays 0, and point_compress stores the sign there.
    w[0] = h[0] | (h[1] << 51);
    w[1] = (h[1] >> 13) | (h[2] << 38);
    w[2] = (h[2] >> 26) | (h[3] << 25);
    w[3] = (h[3] >> 39) | (h[4] << 12);
    Scalar out;
    for (int i = 0; i < 32; ++i) out[i] = std::uint8_t(w[i / 8] >> (8 * (i % 8)));
    return out;
}

Fe fe_add(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
    carry(r.v);
    return r;
}

Fe fe_sub(const Fe& a, const Fe& b) {
    // a + 4p - b keeps every limb non-negative for limbs below 2^53.
    static constexpr u64 FOUR_P[5] = {4 * (MASK51 - 18), 4 * MASK51, 4 * MASK51, 4 * MASK51, 4 * MASK51};
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + FOUR_P[i] - b.v[i];
    carry(r.v);
    return r;
}

Fe fe_mul(const Fe& a, const Fe& b) {
    const auto& x = a.v;
    const auto& y = b.v;
    // Limb products whose indices add up to 5 or more have a weight of at least 2^255 and wrap
    // round times 19: x[1] * y[4] has weight 2^255 and so lands in r0.
    const u64 y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
    u128 r0 = u128(x[0]) * y[0] + u128(x[1]) * y4 + u128(x[2]) * y3 + u128(x[3]) * y2 + u128(x[4]) * y1;
    u128 r1 = u128(x[0]) * y[1] + u128(x[1]) * y[0] + u128(x[2]) * y4 + u128(x[3]) * y3 + u128(x[4]) * y2;
    u128 r2 = u128(x[0]) * y[2] + u128(x[1]) * y[1] + u128(x[2]) * y[0] + u128(x[3]) * y4 + u128(x[4]) * y3;
    u128 r3 = u128(x[0]) * y[3] + u128(x[1]) * y[2] + u128(x[2]) * y[1] + u128(x[3]) * y[0] + u128(x[4]) * y4;
    u128 r4 = u128(x[0]) * y[4] + u128(x[1]) * y[3] + u128(x[2]) * y[2] + u128(x[3]) * y[1] + u128(x[4]) * y[0];
    r1 += u64(r0 >> 51);
    r2 += u64(r1 >> 51);
    r3 += u64(r2 >> 51);
    r4 += u64(r3 >> 51);
    Fe r;
    // r4 holds no product with a factor of 19, so for input limbs below 2^52 its carry times 19
    // still fits in 64 bits.
    r.v[0] = (u64(r0) & MASK51) + 19 * u64(r4 >> 51);
    r.v[1] = u64(r1) & MASK51;
    r.v[2] = u64(r2) & MASK51;
    r.v[3] = u64(r3) & MASK51;
    r.v[4] = u64(r4) & MASK51;
    carry(r.v);
    return r;
}

bool fe_is_zero(const Fe& a) { return fe_to_bytes(a) == Scalar{}; }

// By Fermat's little theorem a * a^(p-2) = a^(p-1) = 1 for non-zero a.
Fe modp_inv(const Fe& a) { return fe_pow(a, P_MINUS_2); }

const Fe& curve_d() {
    static const Fe d = fe_neg(fe_mul(fe_from_u64(121665), modp_inv(fe_from_u64(121666))));
    return d;
}

const Fe& sqrt_m1() {
    // 2 is not a square modulo p, so 2^((p-1)/2) is -1 and 2^((p-1)/4) is a square root of it.
    static const Fe s = fe_pow(fe_from_u64(2), P_MINUS_1_DIV_4);
    return s;
}

const Point& base_point() {
    static const Point g = [] {
        // The base point is the one with y = 4/5 and even x. That y lies on the curve, so
        // recover_x has a value to dereference.
        Fe gy = fe_mul(fe_from_u64(4), modp_inv(fe_from_u64(5)));
        Fe gx = *recover_x(fe_to_bytes(gy), 0);
        return Point{gx, gy, fe_from_u64(1), fe_mul(gx, gy)};
    }();
    return g;
}

const Scalar& group_order() { return L_BYTES; }

Point neutral() { return Point{Fe{}, fe_from_u64(1), fe_from_u64(1), Fe{}}; }

// The formula also holds when p equals q or either is the neutral element, so point_mul and
// small_order double with it too. The result keeps X*Y = Z*T, since both sides are e*f*g*h.
Point point_add(const Point& p, const Point& q) {
    Fe a = fe_mul(fe_sub(p.Y, p.X), fe_sub(q.Y, q.X));
    Fe b = fe_mul(fe_add(p.Y, p.X), fe_add(q.Y, q.X));
    Fe c = fe_mul(fe_mul(fe_add(p.T, p.T), curve_d()), q.T);
    Fe d = fe_mul(fe_add(p.Z, p.Z), q.Z);
    Fe e = fe_sub(b, a), f = fe_sub(d, c), g = fe_add(d, c), h = fe_add(b, a);
    return Point{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

Point point_mul(const Scalar& s, const Point& p) {
    int top = 255;
    while (top >= 0 && !((s[top / 8] >> (top % 8)) & 1)) --top;
    Point q = neutral();
    Point addend = p;
    // Bits are taken from the lowest up while addend runs through P, 2P, 4P and so on; s = 5 adds
    // P and 4P. For s = 0, top is -1 and the loop does not run.
    for (int i = 0; i <= top; ++i) {
        if ((s[i / 8] >> (i % 8)) & 1) q = point_add(q, addend);
        addend = point_add(addend, addend);
    }
    return q;
}

bool point_equal(const Point& p, const Point& q) {
    // Cross-multiplying compares X/Z and Y/Z without an inversion; the same point can have
    // different Z values.
    if (!fe_is_zero(fe_sub(fe_mul(p.X, q.Z), fe_mul(q.X, p.Z)))) return false;
    return fe_is_zero(fe_sub(fe_mul(p.Y, q.Z), fe_mul(q.Y, p.Z)));
}

bool scalar_less(const Scalar& a, const Scalar& b) {
    for (int i = 31; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

std::optional<Fe> recover_x(const Scalar& y_bytes, int sign) {
    if (!scalar_less(y_bytes, P_BYTES)) return std::nullopt;
    const Fe y = fe_from_bytes(y_bytes);
    const Fe yy = fe_mul(y, y);
    const Fe one = fe_from_u64(1);
    // The curve equation solved for x^2: (y^2 - 1) / (d*y^2 + 1). The divisor is never 0 on this
    // curve.
    const Fe x2 = fe_mul(fe_sub(yy, one), modp_inv(fe_add(fe_mul(curve_d(), yy), one)));
    if (fe_is_zero(x2)) {
        if (sign) return std::nullopt;
        return Fe{};
    }
    // This power is a root of x2 or of -x2 when x2 is a square. In the second case the factor
    // sqrt(-1) corrects it; if the square still differs, x2 has no root and y belongs to no point.
    Fe x = fe_pow(x2, P_PLUS_3_DIV_8);
    if (!fe_equal(fe_mul(x, x), x2)) {
        x = fe_mul(x, sqrt_m1());
        if (!fe_equal(fe_mul(x, x), x2)) return std::nullopt;
    }
    // p is odd, so negating a non-zero x flips its parity: 2 becomes p - 2, which is odd.
    if (fe_parity(x) != sign) x = fe_neg(x);
    return x;
}

Scalar point_compress(const Point& p) {
    const Fe zinv = modp_inv(p.Z);
    const Fe x = fe_mul(p.X, zinv);
    Scalar out = fe_to_bytes(fe_mul(p.Y, zinv));
    out[31] |= std::uint8_t(fe_parity(x) << 7);
    return out;
}

std::optional<Point> point_decompress(ByteView s) {
    if (s.size() != 32) throw std::invalid_argument("Invalid input length for decompression");
    Scalar y;
    std::copy(s.begin(), s.end(), y.begin());
    const int sign = y[31] >> 7;
    // The sign bit has to go before y is used: recover_x would find the value not below p, and
    // fe_from_bytes counts bit 255 as part of the number.
    y[31] &= 0x7f;
    auto x = recover_x(y, sign);
    if (!x) return std::nullopt;
    const Fe fy = fe_from_bytes(y);
    return Point{*x, fy, fe_from_u64(1), fe_mul(*x, fy)};
}

Bytes sha512(ByteView s) {
    Bytes out(64);
    unsigned int len = 0;
    if (EVP_Digest(s.data(), s.size(), out.data(), &len, EVP_sha512(), nullptr) != 1 || len != 64)
        throw std::runtime_error("SHA-512 failed");
    return out;
}

Scalar sha512_modq(ByteView s) { return reduce_mod_l(sha512(s)); }

std::pair<Scalar, Scalar> secret_expand(ByteView secret) {
    if (secret.size() != 32) throw std::invalid_argument("Bad size of private key");
    const Bytes h = sha512(secret);
    Scalar a, prefix;
    std::copy(h.begin(), h.begin() + 32, a.begin());
    std::copy(h.begin() + 32, h.end(), prefix.begin());
    // Clamping clears the low three bits, making the scalar a multiple of 8, then clears bit 255
    // and sets bit 254. A last byte of 0xff becomes 0x7f and 0x00 becomes 0x40.
    a[0] &= 0xf8;
    a[31] &= 0x7f;
    a[31] |= 0x40;
    return {a, prefix};
}

Bytes secret_to_public(ByteView secret) {
    const Scalar a = secret_expand(secret).first;
    const Scalar pub = point_compress(point_mul(a, base_point()));
    return Bytes(pub.begin(), pub.end());
}

Bytes sign(ByteView secret, ByteView msg) {
    const auto [a, prefix] = secret_expand(secret);
    const Scalar pub = point_compress(point_mul(a, base_point()));
    // The nonce depends only on the secret prefix and the message, so signing the same message
    // again gives the same signature. One nonce shared by two different messages would reveal the
    // secret scalar.
    const Scalar r = sha512_modq(concat({prefix, msg}));
    const Scalar rs = point_compress(point_mul(r, base_point()));
    const Scalar h = sha512_modq(concat({rs, pub, msg}));
    // s = (r + h*a) mod L over a 512-bit product.
    const Limbs4 hl = to_limbs(h), al = to_limbs(a), rl = to_limbs(r);
    u64 prod[8] = {};
    for (int i = 0; i < 4; ++i) {
        u64 c = 0;
        for (int j = 0; j < 4; ++j) {
            // The sum cannot overflow: (2^64 - 1)^2 plus two 64-bit values is at most 2^128 - 1.
            u128 t = u128(hl[i]) * al[j] + prod[i + j] + c;
            prod[i + j] = u64(t);
            c = u64(t >> 64);
        }
        prod[i + 4] = c;
    }
    // h is below 2^253 and a below 2^255, so adding r leaves the sum within 512 bits and the last
    // carry is 0.
    u64 c = 0;
    for (int i = 0; i < 8; ++i) {
        u128 t = u128(prod[i]) + (i < 4 ? rl[i] : 0) + c;
        prod[i] = u64(t);
        c = u64(t >> 64);
    }
    std::uint8_t wide[64];
    for (int i = 0; i < 64; ++i) wide[i] = std::uint8_t(prod[i / 8] >> (8 * (i % 8)));
    const Scalar s = reduce_mod_l(wide);
    Bytes sig(rs.begin(), rs.end());
    sig.insert(sig.end(), s.begin(), s.end());
    return sig;
}

bool small_order(const Point& p) {
    Point q = point_add(p, p);
    q = point_add(q, q);
    q = point_add(q, q);
    return point_equal(q, neutral());
}

bool verify(ByteView public_key, ByteView msg, ByteView signature) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    try {
        // A key or R of small order makes [h]A or R vanish under the
        // cofactor, so a signature could be made without the secret: both
        // are refused, as strict verifiers do.
        const auto a = point_decompress(public_key);
        if (!a || small_order(*a)) return false;
        const ByteView rs = signature.subspan(0, 32);
        const auto r = point_decompress(rs);
        if (!r || small_order(*r)) return false;
        Scalar s;
        std::copy(signature.begin() + 32, signature.end(), s.begin());
        // s + L would satisfy the same equation, so without this bound one signature would have a
        // second accepted form.
        if (!scalar_less(s, L_BYTES)) return false;
        const Scalar h = sha512_modq(concat({rs, public_key, msg}));
        const Point sb = point_mul(s, base_point());
        const Point ha = point_mul(h, *a);
        // A genuine s is r + h*a modulo L, so [s]B equals [r]B + [h*a]B, which is R + [h]A.
        return point_equal(sb, point_add(*r, ha));
    } catch (...) {
        return false;
    }
}

}  // namespace updates::ed25519
