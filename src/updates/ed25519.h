// Ed25519 signatures (pure Ed25519: no context, no pre-hashing), written here
// so the update check depends on no cryptographic library beyond SHA-512.
// Verification sees only public data, so the arithmetic is plain
// variable-time code. Signing exists for the release tooling and the tests;
// the program itself only verifies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace updates::ed25519 {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// An element of the field of integers modulo p = 2^255 - 19, in five limbs of
// 51 bits. Limbs may carry a little over 51 bits between operations; every
// comparison and encoding reduces fully first.
struct Fe {
    std::array<std::uint64_t, 5> v{};
};

// A point in extended coordinates (x = X/Z, y = Y/Z, x*y = T/Z).
struct Point {
    Fe X, Y, Z, T;
};

// A little-endian 256-bit unsigned integer (scalars, and s of a signature).
using Scalar = std::array<std::uint8_t, 32>;

Fe fe_from_u64(std::uint64_t x);
// The least residue of `bytes` (32 bytes little-endian, all 256 bits used).
Fe fe_from_bytes(const Scalar& bytes);
Scalar fe_to_bytes(const Fe& a);  // the least non-negative residue
Fe fe_add(const Fe& a, const Fe& b);
Fe fe_sub(const Fe& a, const Fe& b);
Fe fe_mul(const Fe& a, const Fe& b);
bool fe_is_zero(const Fe& a);
// a^(p-2): the inverse, 0 for 0.
Fe modp_inv(const Fe& a);

// The curve constants.
const Fe& curve_d();
const Fe& sqrt_m1();
const Point& base_point();
// The group order L = 2^252 + 27742317777372353535851937790883648493.
const Scalar& group_order();

Point neutral();
Point point_add(const Point& p, const Point& q);
// s*P by double-and-add; 0 gives the neutral element.
Point point_mul(const Scalar& s, const Point& p);
bool point_equal(const Point& p, const Point& q);
// The x with the parity `sign` for `y`, or nothing when y >= p, y is not on
// the curve, or x = 0 is asked for with sign 1.
std::optional<Fe> recover_x(const Scalar& y, int sign);
Scalar point_compress(const Point& p);
// Nothing for an encoding that does not decode; throws std::invalid_argument
// ("Invalid input length for decompression") when `s` is not 32 bytes.
std::optional<Point> point_decompress(ByteView s);

Bytes sha512(ByteView s);
// SHA-512 of `s` as a little-endian integer, reduced modulo L.
Scalar sha512_modq(ByteView s);
// Whether a < b as little-endian integers.
bool scalar_less(const Scalar& a, const Scalar& b);

// Steps 1 and 2 of key generation: the clamped scalar and the 32-byte prefix.
// Throws std::invalid_argument ("Bad size of private key") unless 32 bytes.
std::pair<Scalar, Scalar> secret_expand(ByteView secret);
Bytes secret_to_public(ByteView secret);
Bytes sign(ByteView secret, ByteView msg);

// Whether [8]P is the neutral element: P is one of the eight points of
// order 1, 2, 4 or 8.
bool small_order(const Point& p);

// True only for a valid signature: a 32-byte key and a 64-byte signature
// whose points decode canonically and are not of small order, with s < L and
// [s]B = R + [h]A (cofactorless). Never throws.
bool verify(ByteView public_key, ByteView msg, ByteView signature);

}  // namespace updates::ed25519
