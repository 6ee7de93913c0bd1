// Manifest verification with a key made for the test, the host rule of
// installer addresses, and the file digest.
#include "updates/update_verify.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>

using namespace updates::verify;
using nlohmann::json;
using updates::ed25519::Bytes;

namespace {

std::string hex(const Bytes& b) { return to_hex(b); }

const std::string HOST = "updates.pindo.example";
// The SHA-256 of the four bytes "test", which FileDigest checks at the end. The manifest tests
// only need its form, 64 lower-case hexadecimal digits.
const std::string DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A random key with a Trust that accepts it and HOST. Each instance draws its own key, so one
// signer's manifests fail under another's trust.
struct Signer {
    Bytes secret;
    Trust trust;
    Signer() {
        std::random_device rd;
        secret.resize(32);
        for (auto& c : secret) c = std::uint8_t(rd());
        trust.public_key_hex = hex(updates::ed25519::secret_to_public(secret));
        trust.allowed_hosts = {HOST};
    }
    // A manifest signed over exactly the given texts.
    json manifest(const std::string& version, const std::string& url, const std::string& sha256) const {
        // Nothing is normalised before signing. A test can thus give an odd field a matching
        // signature and see whether the field itself is refused. The notes stay outside the signed
        // message.
        return json{{"version", version},
                    {"url", url},
                    {"sha256", sha256},
                    {"sig", hex(updates::ed25519::sign(secret, manifest_message(version, url, sha256)))},
                    {"notes", "고친 점"}};
    }
};

}  // namespace

TEST(UpdateVerify, SignedManifestAndWhatBreaksIt) {
    const Signer s;
    const std::string url = "https://" + HOST + "/Tolvi-Pindo-Update.exe";
    json good = s.manifest("0.1.52", url, DIGEST);
    EXPECT_TRUE(verify_manifest(good, s.trust));
    // Fixes the signed bytes: a constant prefix and the three fields, joined by bars. A change in
    // this layout would invalidate the signatures already made over it.
    EXPECT_EQ(manifest_message("1", "u", "h"), Bytes({'p', 'i', 'n', 'd', 'o', '-', 'u', 'p', 'd', 'a', 't',
                                                      'e', '-', 'v', '1', '|', '1', '|', 'u', '|', 'h'}));

    // The built-in trust is empty in this build: nothing verifies.
    EXPECT_FALSE(verify_manifest(good));

    // Notes are not signed; every signed character is.
    json m = good;
    m["notes"] = "다른 설명";
    EXPECT_TRUE(verify_manifest(m, s.trust));
    m = good;
    m.erase("notes");
    EXPECT_TRUE(verify_manifest(m, s.trust));
    for (const char* key : {"version", "url"}) {
        m = good;
        std::string v = m[key];
        // Always picks a different character: 0.1.52 becomes 0.1.5e, and an address ending in .exe
        // ends in .exx.
        v.back() = v.back() == 'e' ? 'x' : 'e';
        m[key] = v;
        EXPECT_FALSE(verify_manifest(m, s.trust)) << key;
    }
    m = good;
    // The digest begins with 9, so this changes one digit and keeps the form valid. The refusal
    // has to come from the signature.
    m["sha256"] = "8" + DIGEST.substr(1);
    EXPECT_FALSE(verify_manifest(m, s.trust));
    // The digest is signed in lower case, so its case may change.
    m = good;
    std::string upper = DIGEST;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    m["sha256"] = upper;
    EXPECT_TRUE(verify_manifest(m, s.trust));
    // The digest is lowered before the message is built, so a signature over capitals does not
    // match even though the manifest holds the very same capitals.
    EXPECT_FALSE(verify_manifest(s.manifest("0.1.52", url, upper), s.trust));  // signed over capitals
    // Blanks in the version are part of the message.
    m = good;
    // The version is not trimmed: the blank breaks a signature made without it, and the next
    // manifest, signed with it, passes.
    m["version"] = " 0.1.52";
    EXPECT_FALSE(verify_manifest(m, s.trust));
    EXPECT_TRUE(verify_manifest(s.manifest(" 0.1.52", url, DIGEST), s.trust));

    // Another key.
    Signer other;
    other.trust.public_key_hex = s.trust.public_key_hex;
    // Well formed in every field but signed with the other key, so the signature alone decides.
    EXPECT_FALSE(verify_manifest(other.manifest("0.1.52", url, DIGEST), s.trust));
}

TEST(UpdateVerify, MalformedManifestsGiveFalse) {
    const Signer s;
    const std::string url = "https://" + HOST + "/a.exe";
    const json good = s.manifest("0.2", url, DIGEST);
    const std::string sig = good["sig"];
    struct Case {
        const char* what;
        json doc;
    };
    // This and without() work on a copy, so each case differs from the good manifest in one key
    // only.
    auto with = [&](const char* key, json v) {
        json m = good;
        m[key] = std::move(v);
        return m;
    };
    auto without = [&](const char* key) {
        json m = good;
        m.erase(key);
        return m;
    };
    // Most cases spoil one field of a signed manifest. The last two are signed afresh over their
    // own address, so their signature holds and only the scheme or the host can be the reason. A
    // signature is 64 bytes or 128 digits: dropping one digit leaves an odd 127, dropping two
    // leaves 63 bytes.
    const Case cases[] = {
        {"array", json::array({good})},
        {"string", json("x")},
        {"null", json()},
        {"no sig", without("sig")},
        {"no version", without("version")},
        {"no url", without("url")},
        {"empty version", with("version", "")},
        {"numeric version", with("version", 0.2)},
        {"sha256 63", with("sha256", DIGEST.substr(1))},
        {"sha256 65", with("sha256", DIGEST + "0")},
        {"sha256 number", with("sha256", 12)},
        {"odd sig", with("sig", sig.substr(1))},
        {"non-hex sig", with("sig", "zz" + sig.substr(2))},
        {"blank inside a pair", with("sig", sig.substr(0, 1) + " " + sig.substr(1))},
        {"sig of 63 bytes", with("sig", sig.substr(2))},
        {"sig of 65 bytes", with("sig", sig + "00")},
        {"sig as array", with("sig", json::array({sig}))},
        {"http", s.manifest("0.2", "http://" + HOST + "/a.exe", DIGEST)},
        {"other host", s.manifest("0.2", "https://evil.example/a.exe", DIGEST)},
    };
    for (const auto& c : cases) EXPECT_FALSE(verify_manifest(c.doc, s.trust)) << c.what;

    // Blanks between pairs and at the end of the signature are allowed.
    std::string spaced;
    // Puts a blank in front of each pair, never between its two digits, which the cases above show
    // to be refused.
    for (std::size_t i = 0; i < sig.size(); i += 2) spaced += " " + sig.substr(i, 2);
    EXPECT_TRUE(verify_manifest(with("sig", spaced + "\n"), s.trust));
    std::string upper = sig;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_manifest(with("sig", upper), s.trust));
    // A key that is not hexadecimal.
    Trust bad = s.trust;
    // Replaces one digit, so the length stays right and only the letter is wrong.
    bad.public_key_hex = "g" + bad.public_key_hex.substr(1);
    EXPECT_FALSE(verify_manifest(good, bad));
}

// A digest of other than 64 hexadecimal digits is refused for itself: each
// manifest here is signed over exactly what it holds, so the signature would
// pass.
TEST(UpdateVerify, ASignedDigestOfOtherThanSixtyFourHexDigitsIsRefused) {
    const Signer s;
    const std::string url = "https://" + HOST + "/a.exe";
    // The same manifest with a proper digest passes, so the refusals below come down to the
    // digest.
    ASSERT_TRUE(verify_manifest(s.manifest("0.4", url, DIGEST), s.trust));
    // Each character takes two bytes in UTF-8. A check that only counted characters would find 64
    // and let this through.
    std::string accented;  // 64 characters, 128 bytes
    for (int i = 0; i < 64; ++i) accented += "\xC3\xA9";
    const struct {
        const char* what;
        std::string sha256;
    } cases[] = {
        {"63 digits", DIGEST.substr(1)},
        {"65 digits", DIGEST + "0"},
        {"32 digits", DIGEST.substr(0, 32)},
        {"128 digits", DIGEST + DIGEST},
        {"a letter past f", "g" + DIGEST.substr(1)},
        {"a blank", DIGEST.substr(0, 63) + " "},
        {"64 characters that are not digits", accented},
    };
    for (const auto& c : cases) EXPECT_FALSE(verify_manifest(s.manifest("0.4", url, c.sha256), s.trust)) << c.what;
}

// A signed installer address with a control character in it is refused,
// whatever the host rule would make of it; the same address without one is
// taken.
TEST(UpdateVerify, AnAddressWithAControlCharacterIsRefusedThoughSigned) {
    const Signer s;
    const std::string base = "https://" + HOST + "/a";
    // Without a control character the address is accepted, so the character is what the cases
    // below are refused for.
    ASSERT_TRUE(verify_manifest(s.manifest("0.3", base + ".exe", DIGEST), s.trust));
    // The NUL is built by count, because a literal holding only it would convert to an empty
    // string. The last entry is U+0085, a control character that takes two bytes in UTF-8.
    for (const std::string& control : {std::string("\n"), std::string("\r"), std::string("\t"), std::string(1, '\0'),
                                       std::string("\x7F"), std::string("\xC2\x85")}) {
        // Prints the character escaped, so that a failure shows which one it was.
        SCOPED_TRACE(testing::PrintToString(control));
        EXPECT_FALSE(verify_manifest(s.manifest("0.3", base + control + ".exe", DIGEST), s.trust));
        // Tried at the end as well, where trimming the address could hide it.
        EXPECT_FALSE(verify_manifest(s.manifest("0.3", base + ".exe" + control, DIGEST), s.trust));
    }
}

TEST(UpdateVerify, AllowedInstallerAddresses) {
    const std::vector<std::string> hosts = {HOST};
    struct Case {
        std::string url;
        bool ok;
    };
    // The scheme and the host are compared without regard to case, and a port or user name does
    // not matter. The host must otherwise be equal as a whole: a longer name or a trailing dot is
    // refused. Tabs and line breaks inside the address are dropped here, so this rule alone
    // accepts addresses that verify_manifest refuses for their control characters.
    const Case cases[] = {
        {"https://" + HOST + "/x.exe", true},
        {"HTTPS://" + HOST + "/x.exe", true},
        {"https://UPDATES.Pindo.Example/x.exe", true},
        {"https://" + HOST + ":8443/x.exe", true},
        {"https://user:pw@" + HOST + "/x.exe", true},
        {"https://" + HOST, true},
        {"https://" + HOST + "?q", true},
        {"  \x01https://" + HOST + "/x", true},
        {"ht\ttps://upd\nates.pindo.example/x", true},
        {"http://" + HOST + "/x.exe", false},
        {"ftp://" + HOST + "/x.exe", false},
        {"https:" + HOST + "/x.exe", false},
        {"https:/" + HOST + "/x.exe", false},
        {"//" + HOST + "/x.exe", false},
        {HOST + "/x.exe", false},
        {"https://x" + HOST + "/", false},
        {"https://" + HOST + ".evil.example/", false},
        {"https://" + HOST + "./", false},
        {"https://" + HOST + "@evil.example/", false},
        {"https://evil.example#@" + HOST, false},
        {"https://evil.example\\@" + HOST, true},  // backslash is no separator in the generic syntax
        {"https://[::1]/x", false},
        {"https://[::1/x", false},
        {"https://::1]/x", false},
        {"https://[" + HOST + "]/x", false},
        {"https:///x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_url(c.url, hosts), c.ok) << c.url;
    // The list holds the address without brackets, so they are taken off before the comparison.
    // The same host was refused above because it was not listed.
    EXPECT_TRUE(is_allowed_url("https://[::1]:9/x", {"::1"}));
    EXPECT_FALSE(is_allowed_url("https://" + HOST + "/x"));  // no host in this build
}

TEST(UpdateVerify, HexDecoding) {
    // Empty input is valid and gives no bytes, which differs from the missing value returned for
    // bad input.
    EXPECT_EQ(from_hex(""), Bytes{});
    EXPECT_EQ(from_hex(" 0aFf \t\n"), Bytes({0x0a, 0xff}));
    EXPECT_EQ(from_hex("0a 0b"), Bytes({0x0a, 0x0b}));
    EXPECT_FALSE(from_hex("0"));
    // Blanks may stand between pairs, as in "0a 0b", but not between the two digits of one.
    EXPECT_FALSE(from_hex("0 a"));
    EXPECT_FALSE(from_hex("0g"));
    // A sign, which ordinary number parsing would accept, is refused.
    EXPECT_FALSE(from_hex("+0a"));
}

TEST(UpdateVerify, FileDigest) {
    testutil::TempHome home;
    // The stream closes at the end of its statement, so the file is complete when the returned
    // path is hashed.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(home.file(name), std::ios::binary) << bytes;
        return home.file(name);
    };
    EXPECT_EQ(sha256_file(write("empty", "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_file(write("test", "test")), DIGEST);
    // Around the block size the digest is that of the bytes in one piece.
    std::string mib(1 << 20, '\0');
    // The pattern repeats every 251 bytes, which does not divide a power of two. Blocks read twice
    // or in the wrong order would therefore change the digest.
    for (std::size_t i = 0; i < mib.size(); ++i) mib[i] = char(i * 131 % 251);
    const std::string one = sha256_file(write("mib", mib));
    // One byte past 1 MiB, so a short remainder must be hashed as well.
    const std::string two = sha256_file(write("mib1", mib + "x"));
    EXPECT_NE(one, two);
    EXPECT_EQ(one.size(), 64u);
    // The reference value: OpenSSL hashes the whole text in a single call, with no file or blocks
    // involved.
    const auto digest_of = [](const std::string& data) {
        unsigned char d[32];
        unsigned int n = 0;
        EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
        return hex(Bytes(d, d + n));
    };
    EXPECT_EQ(one, digest_of(mib));
    EXPECT_EQ(two, digest_of(mib + "x"));
    // A file that cannot be read must throw and not yield a digest, which a caller could take for
    // that of an empty file.
    EXPECT_THROW(sha256_file(home.file("missing")), std::filesystem::filesystem_error);
}
