// Ed25519 against RFC 8032's vectors and against OpenSSL as an independent
// implementation, plus the decoding rules where a strict verifier must refuse,
// checked against libsodium's strict verifier.
#include "updates/ed25519.h"
#include "updates/update_verify.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

using namespace updates::ed25519;

namespace {

Bytes unhex(const std::string& h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(ByteView b) { return updates::verify::to_hex(b); }

// The oracle: OpenSSL's Ed25519.
struct Oracle {
    static Bytes public_key(const Bytes& seed) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
        Bytes pub(32);
        std::size_t len = 32;
        EVP_PKEY_get_raw_public_key(k.get(), pub.data(), &len);
        return pub;
    }
    static Bytes sign(const Bytes& seed, const Bytes& msg) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get());
        Bytes sig(64);
        std::size_t len = 64;
        EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size());
        return sig;
    }
    static bool verify(const Bytes& pub, const Bytes& msg, const Bytes& sig) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()), EVP_PKEY_free);
        if (!k) return false;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get());
        return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    }
};

// s + L as 32 little-endian bytes (s < L, so the sum stays below 2^254).
Bytes plus_order(ByteView s) {
    Bytes out(32);
    unsigned c = 0;
    for (int i = 0; i < 32; ++i) {
        c += s[i] + group_order()[i];
        out[i] = std::uint8_t(c);
        c >>= 8;
    }
    return out;
}

Bytes with_s(const Bytes& sig, const Bytes& s) {
    Bytes out(sig.begin(), sig.begin() + 32);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

}  // namespace

TEST(Ed25519, Rfc8032Vectors) {
    struct Vec {
        const char *secret, *pub, *msg, *sig;
    };
    const Vec vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e2"
         "4655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "ae"
         "eb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "28"
         "dc027beceea1ec40a"},
        {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e"
         "2a9ac94fa54ca49f",
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac"
         "17a"
         "d9bef1177331a704"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.pub);
        const Bytes secret = unhex(v.secret), msg = unhex(v.msg), sig = unhex(v.sig), pub = unhex(v.pub);
        EXPECT_EQ(hex(secret_to_public(secret)), v.pub);
        EXPECT_EQ(hex(sign(secret, msg)), v.sig);
        EXPECT_TRUE(verify(pub, msg, sig));
        EXPECT_TRUE(Oracle::verify(pub, msg, sig));
    }
}

// Random keys and messages: keys, signatures and verdicts match the oracle,
// and so do the verdicts on every kind of damage.
TEST(Ed25519, AgreesWithOracleOnRandomInput) {
    std::mt19937_64 rng(20260101);
    auto random_bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& c : b) c = std::uint8_t(rng());
        return b;
    };
    for (int round = 0; round < 1200; ++round) {
        SCOPED_TRACE(round);
        const Bytes seed = random_bytes(32);
        const Bytes msg = random_bytes(rng() % 300);
        const Bytes pub = secret_to_public(seed);
        ASSERT_EQ(pub, Oracle::public_key(seed));
        const Bytes sig = sign(seed, msg);
        ASSERT_EQ(sig, Oracle::sign(seed, msg));
        ASSERT_TRUE(verify(pub, msg, sig));

        // One flipped bit anywhere in the message, R or s.
        Bytes m2 = msg, s2 = sig;
        if (!m2.empty()) {
            m2[rng() % m2.size()] ^= std::uint8_t(1u << (rng() % 8));
            EXPECT_FALSE(verify(pub, m2, sig));
            EXPECT_EQ(verify(pub, m2, sig), Oracle::verify(pub, m2, sig));
        }
        s2[rng() % 64] ^= std::uint8_t(1u << (rng() % 8));
        EXPECT_FALSE(verify(pub, msg, s2));
        EXPECT_EQ(verify(pub, msg, s2), Oracle::verify(pub, msg, s2));

        // s + L is the same residue but not the canonical encoding.
        const Bytes big = with_s(sig, plus_order(ByteView(sig).subspan(32)));
        EXPECT_FALSE(verify(pub, msg, big));
        EXPECT_FALSE(Oracle::verify(pub, msg, big));

        // Another key, and random bytes as a key.
        const Bytes other = secret_to_public(random_bytes(32));
        EXPECT_FALSE(verify(other, msg, sig));
        const Bytes junk = random_bytes(32);
        EXPECT_EQ(verify(junk, msg, sig), Oracle::verify(junk, msg, sig));
    }
}

TEST(Ed25519, RefusesMalformedLengthsWithoutThrowing) {
    const Bytes seed(32, 7), msg = {1, 2, 3};
    const Bytes pub = secret_to_public(seed), sig = sign(seed, msg);
    EXPECT_FALSE(verify(pub, msg, Bytes{}));
    EXPECT_FALSE(verify(pub, msg, Bytes(sig.begin(), sig.end() - 1)));
    Bytes longer = sig;
    longer.push_back(0);
    EXPECT_FALSE(verify(pub, msg, longer));
    EXPECT_FALSE(verify(Bytes(pub.begin(), pub.end() - 1), msg, sig));
    Bytes pub33 = pub;
    pub33.push_back(0);
    EXPECT_FALSE(verify(pub33, msg, sig));
    EXPECT_FALSE(verify({}, msg, {}));
}

// Points whose encodings are not canonical, or not on the curve, never decode;
// small-order points decode but are refused as the key and as R.
TEST(Ed25519, StrictDecodingAndSmallOrderPoints) {
    const Bytes seed(32, 9), msg = {'m'};
    const Bytes pub = secret_to_public(seed), sig = sign(seed, msg);

    Bytes y_at_p = unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // y = p
    Bytes y_above = Bytes(32, 0xff);
    y_above[31] = 0x7f;                                                                           // y = 2^255 - 1
    Bytes y_one_neg = unhex("0100000000000000000000000000000000000000000000000000000000000080");  // y = 1, sign 1
    Bytes y_pm1_neg = unhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");  // y = p-1, sign 1
    Bytes y_two = unhex("0200000000000000000000000000000000000000000000000000000000000000");      // not on the curve
    for (const Bytes* bad : {&y_at_p, &y_above, &y_one_neg, &y_pm1_neg, &y_two}) {
        SCOPED_TRACE(hex(*bad));
        EXPECT_FALSE(point_decompress(*bad).has_value());
        EXPECT_FALSE(verify(*bad, msg, sig));  // as the key
        Bytes r_bad = *bad;
        r_bad.insert(r_bad.end(), sig.begin() + 32, sig.end());
        EXPECT_FALSE(verify(pub, msg, r_bad));  // as R
    }

    // y = 1 and y = p - 1 with the sign bit clear decode to x = 0.
    const Bytes identity = unhex("0100000000000000000000000000000000000000000000000000000000000000");
    const Bytes order2 = unhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    ASSERT_TRUE(point_decompress(identity).has_value());
    ASSERT_TRUE(point_decompress(order2).has_value());
    EXPECT_TRUE(fe_is_zero(point_decompress(order2)->X));
    EXPECT_TRUE(point_equal(*point_decompress(identity), neutral()));

    // The neutral element as the key: [h]A vanishes, so R = [s]B would verify
    // any message under the cofactorless equation alone. Refused.
    Scalar r{};
    r[0] = 42;
    const Scalar rb = point_compress(point_mul(r, base_point()));
    Bytes forged(64);
    std::copy(rb.begin(), rb.end(), forged.begin());
    std::copy(r.begin(), r.end(), forged.begin() + 32);
    EXPECT_FALSE(verify(identity, msg, forged));
    EXPECT_NE(crypto_sign_verify_detached(forged.data(), msg.data(), msg.size(), identity.data()), 0);
    // Neutral R and key with s = 0.
    Bytes zero_sig = identity;
    zero_sig.resize(64, 0);
    EXPECT_FALSE(verify(identity, {}, zero_sig));

    // s = L exactly is refused.
    EXPECT_FALSE(verify(pub, msg, with_s(sig, Bytes(group_order().begin(), group_order().end()))));
}

namespace {

// The eight points of order 1, 2, 4 and 8 (the torsion subgroup), canonically
// encoded: the neutral element, (0, -1), (+-sqrt(-1), 0) and the four of
// order 8.
const char* const SMALL_ORDER[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

Point negate(const Point& p) { return Point{fe_sub(Fe{}, p.X), p.Y, p.Z, fe_sub(Fe{}, p.T)}; }

// Whether the signature satisfies [s]B = R + [h]A, the equation alone.
bool equation_holds(const Bytes& key, const Bytes& msg, const Bytes& sig) {
    const auto a = point_decompress(ByteView(key));
    const auto r = point_decompress(ByteView(sig).subspan(0, 32));
    if (!a || !r) return false;
    Bytes hashed(sig.begin(), sig.begin() + 32);
    hashed.insert(hashed.end(), key.begin(), key.end());
    hashed.insert(hashed.end(), msg.begin(), msg.end());
    Scalar s;
    std::copy(sig.begin() + 32, sig.end(), s.begin());
    return point_equal(point_mul(s, base_point()), point_add(*r, point_mul(sha512_modq(hashed), *a)));
}

}  // namespace

// Under each small-order key a signature made without any secret satisfies
// the cofactorless equation; under a real key, so does one whose R is the
// neutral element. Both are refused here, as libsodium refuses them.
TEST(Ed25519, SmallOrderKeysAndRAreRefused) {
    ASSERT_GE(sodium_init(), 0);
    const Bytes msg = {'u', 'p', 'd', 'a', 't', 'e'};
    std::vector<Bytes> points;
    for (const char* h : SMALL_ORDER) {
        SCOPED_TRACE(h);
        const Bytes key = unhex(h);
        const auto p = point_decompress(key);
        ASSERT_TRUE(p.has_value());
        EXPECT_TRUE(small_order(*p));
        Scalar enc;
        std::copy(key.begin(), key.end(), enc.begin());
        EXPECT_EQ(point_compress(*p), enc);  // canonical
        EXPECT_EQ(crypto_core_ed25519_is_valid_point(key.data()), 0);
        for (const Bytes& other : points) EXPECT_NE(key, other);
        points.push_back(key);

        // The forgery: R = [s]B - T for a multiple T of the key, until [h]A = T.
        std::optional<Bytes> forged;
        for (std::uint8_t s0 = 1; s0 < 40 && !forged; ++s0) {
            Scalar s{};
            s[0] = s0;
            Point t = neutral();
            for (int k = 0; k < 8 && !forged; ++k, t = point_add(t, *p)) {
                const Scalar rs = point_compress(point_add(point_mul(s, base_point()), negate(t)));
                Bytes sig(rs.begin(), rs.end());
                sig.insert(sig.end(), s.begin(), s.end());
                if (equation_holds(key, msg, sig)) forged = sig;
            }
        }
        ASSERT_TRUE(forged.has_value());
        EXPECT_FALSE(verify(key, msg, *forged));
        EXPECT_NE(crypto_sign_verify_detached(forged->data(), msg.data(), msg.size(), key.data()), 0);
    }
    // A real point is not of small order.
    EXPECT_FALSE(small_order(base_point()));

    // A real key, R the neutral element and s = h * a: the equation holds.
    unsigned char a[crypto_core_ed25519_SCALARBYTES], key[crypto_core_ed25519_BYTES];
    crypto_core_ed25519_scalar_random(a);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(key, a), 0);
    const Bytes pub(key, key + 32);
    Bytes sig = unhex(SMALL_ORDER[0]);
    Bytes hashed = sig;
    hashed.insert(hashed.end(), pub.begin(), pub.end());
    hashed.insert(hashed.end(), msg.begin(), msg.end());
    unsigned char digest[64], h[32], s[32];
    crypto_hash_sha512(digest, hashed.data(), hashed.size());
    crypto_core_ed25519_scalar_reduce(h, digest);
    crypto_core_ed25519_scalar_mul(s, h, a);
    sig.insert(sig.end(), s, s + 32);
    ASSERT_TRUE(equation_holds(pub, msg, sig));
    EXPECT_FALSE(verify(pub, msg, sig));
    EXPECT_NE(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pub.data()), 0);

    // The same key signs for real through libsodium's own scalar: accepted by both.
    unsigned char r[32], rpoint[32], digest2[64], h2[32], s2[32];
    crypto_core_ed25519_scalar_random(r);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(rpoint, r), 0);
    Bytes good(rpoint, rpoint + 32);
    Bytes hashed2 = good;
    hashed2.insert(hashed2.end(), pub.begin(), pub.end());
    hashed2.insert(hashed2.end(), msg.begin(), msg.end());
    crypto_hash_sha512(digest2, hashed2.data(), hashed2.size());
    crypto_core_ed25519_scalar_reduce(h2, digest2);
    crypto_core_ed25519_scalar_mul(s2, h2, a);
    crypto_core_ed25519_scalar_add(s2, s2, r);
    good.insert(good.end(), s2, s2 + 32);
    EXPECT_TRUE(verify(pub, msg, good));
    EXPECT_EQ(crypto_sign_verify_detached(good.data(), msg.data(), msg.size(), pub.data()), 0);

    // Non-canonical encodings of small-order points (y = p + 1, y = p, either
    // sign) never decode.
    for (const char* h : {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(point_decompress(unhex(h)).has_value());
        EXPECT_FALSE(verify(unhex(h), msg, good));
        EXPECT_NE(crypto_sign_verify_detached(good.data(), msg.data(), msg.size(), unhex(h).data()), 0);
    }
}

TEST(Ed25519, PointAndFieldOperations) {
    const Point& g = base_point();
    const Scalar enc = point_compress(g);
    EXPECT_EQ(hex(enc), "5866666666666666666666666666666666666666666666666666666666666666");
    auto back = point_decompress(enc);
    ASSERT_TRUE(back);
    EXPECT_TRUE(point_equal(*back, g));
    EXPECT_FALSE(point_equal(g, neutral()));

    Scalar gy = fe_to_bytes(g.Y);
    auto x0 = recover_x(gy, 0), x1 = recover_x(gy, 1);
    ASSERT_TRUE(x0 && x1);
    EXPECT_EQ(fe_to_bytes(*x0)[0] & 1, 0);
    EXPECT_TRUE(fe_is_zero(fe_add(*x0, *x1)));  // p - g_x

    EXPECT_TRUE(point_equal(point_mul(Scalar{}, g), neutral()));
    const Point scaled{Fe{}, fe_from_u64(12345), fe_from_u64(12345), Fe{}};
    EXPECT_TRUE(point_equal(neutral(), scaled));
    // [L]B is the neutral element; [L+1]B is B.
    EXPECT_TRUE(point_equal(point_mul(group_order(), g), neutral()));
    Scalar l1 = group_order();
    l1[0] += 1;
    EXPECT_TRUE(point_equal(point_mul(l1, g), g));
    // Doubling through the unified formula agrees with 2 as a scalar.
    Scalar two{};
    two[0] = 2;
    EXPECT_TRUE(point_equal(point_add(g, g), point_mul(two, g)));

    EXPECT_TRUE(fe_is_zero(modp_inv(Fe{})));
    const Fe seven = fe_from_u64(7);
    EXPECT_EQ(fe_to_bytes(fe_mul(seven, modp_inv(seven))), fe_to_bytes(fe_from_u64(1)));
    // -7 and p - 7 have one inverse.
    EXPECT_EQ(fe_to_bytes(modp_inv(fe_sub(Fe{}, seven))), fe_to_bytes(fe_sub(Fe{}, modp_inv(seven))));
    // p itself reads as 0, p + 1 as 1.
    Scalar p = fe_to_bytes(fe_sub(Fe{}, fe_from_u64(1)));
    p[0] += 1;
    EXPECT_TRUE(fe_is_zero(fe_from_bytes(p)));
    // sqrt(-1) squared is -1.
    EXPECT_EQ(fe_to_bytes(fe_mul(sqrt_m1(), sqrt_m1())), fe_to_bytes(fe_sub(Fe{}, fe_from_u64(1))));
}

TEST(Ed25519, ErrorsOfTheSigningSide) {
    const Bytes short_secret(31, 1);
    try {
        sign(short_secret, {});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Bad size of private key");
    }
    try {
        point_decompress(Bytes(31, 0));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid input length for decompression");
    }
}
