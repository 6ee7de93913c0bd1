/*
 * Decides whether an update manifest can be believed and supplies the digest to compare the
 * installer with. verify_manifest runs the cheap checks first (required fields, digest form,
 * address), then rebuilds the signed message and checks the Ed25519 signature over it. The address
 * check rests on split_url, which extracts only the scheme and host and gives nothing for
 * malformed brackets. sha256_file hashes a file in blocks and returns lower-case digits, the same
 * form the signed message uses.
 */
#include "updates/update_verify.h"

#include "update_settings.h"

#include "core/weblink.h"

#include <QHostAddress>
#include <QString>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

namespace updates::verify {

const std::string PUBLIC_KEY_HEX = PINDO_UPDATE_PUBLIC_KEY_HEX;
// Lower case here matches the lower case that split_url gives a host, as is_allowed_url compares
// exactly. An empty setting leaves the list empty, and an empty list allows no address.
const std::vector<std::string> ALLOWED_HOSTS = [] {
    std::vector<std::string> hosts;
    if (std::string h = PINDO_UPDATE_ALLOWED_HOST; !h.empty())
        hosts.push_back(QString::fromStdString(h).toLower().toStdString());
    return hosts;
}();

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Callers test for a negative value, since 0 is a valid digit.
    return -1;
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A SHA-256 written out: exactly 64 hexadecimal digits. Nothing else can ever
// match an installer's digest, so nothing else is worth a signature check.
bool is_sha256_digits(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return hex_value(c) >= 0; });
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

struct Split {
    std::string scheme;
    std::optional<std::string> host;  // lower case; nothing when there is no authority or it names no host
};

// The generic split of an address: only as much as the host check needs, and
// nothing normalised beyond the lower case of scheme and host.
std::optional<Split> split_url(std::string url) {
    // Leading blanks and control characters are skipped, and tabs and line breaks are dropped
    // wherever they stand. verify_manifest refuses control characters in the address before it
    // gets here.
    std::size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
    std::string s;
    for (std::size_t i = start; i < url.size(); ++i)
        if (url[i] != '\t' && url[i] != '\r' && url[i] != '\n') s += url[i];

    Split out;
    const std::size_t colon = s.find(':');
    // A scheme must start with a letter and hold only scheme characters up to the colon. Otherwise
    // the scheme stays empty and the text is left whole, which is_allowed_url then refuses.
    if (colon != std::string::npos && colon > 0 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i) ok = ok && is_scheme_char(s[i]);
        if (ok) {
            out.scheme = ascii_lower(s.substr(0, colon));
            s = s.substr(colon + 1);
        }
    }
    if (s.rfind("//", 0) != 0) return out;
    // The search starts at 2 to pass the leading slashes; the authority ends at the first slash,
    // question mark or hash sign, or with the text.
    const std::size_t end = s.find_first_of("/?#", 2);
    const std::string authority = s.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    const bool open = authority.find('[') != std::string::npos, close = authority.find(']') != std::string::npos;
    if (open != close) return std::nullopt;

    // The last "@" ends the user information, so a name written before it is never taken for the
    // host: the authority A@B:443 names the host b.
    const std::size_t at = authority.rfind('@');
    const std::string hostinfo = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string host;
    // An IPv6 address holds colons itself, so it is read between its brackets rather than cut at
    // the first colon. Brackets around anything else refuse the whole address.
    if (const std::size_t ob = hostinfo.find('['); ob != std::string::npos) {
        const std::size_t cb = hostinfo.find(']', ob);
        if (cb == std::string::npos) return std::nullopt;  // the bracket pair was split by the "@"
        host = hostinfo.substr(ob + 1, cb - ob - 1);
        QHostAddress addr;
        if (!addr.setAddress(QString::fromStdString(host)) || addr.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        host = hostinfo.substr(0, hostinfo.find(':'));
    }
    // An empty host stays unset, which is_allowed_url treats as not allowed.
    if (!host.empty()) out.host = QString::fromStdString(host).toLower().toStdString();
    return out;
}

}  // namespace

updates::ed25519::Bytes manifest_message(const std::string& version, const std::string& url,
                                         const std::string& sha256) {
    // The signature covers these exact bytes, so any change to the prefix, the separators or the
    // field order makes existing signatures fail.
    const std::string text = "pindo-update-v1|" + version + "|" + url + "|" + sha256;
    return updates::ed25519::Bytes(text.begin(), text.end());
}

bool is_allowed_url(const std::string& url, const std::vector<std::string>& hosts) {
    const auto split = split_url(url);
    if (!split || split->scheme != "https" || !split->host) return false;
    for (const std::string& h : hosts)
        if (*split->host == h) return true;
    return false;
}

std::optional<updates::ed25519::Bytes> from_hex(std::string_view text) {
    updates::ed25519::Bytes out;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && ascii_space(text[i])) ++i;
        if (i == text.size()) return out;
        // A single digit is left over: the count is odd.
        if (i + 1 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79, and to_hex turns 79 back
        // into "4f".
        out.push_back(std::uint8_t(hi * 16 + lo));
        i += 2;
    }
}

std::string to_hex(updates::ed25519::ByteView bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (auto c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string text_field(const nlohmann::json& data, const char* key) {
    if (!data.is_object()) return {};
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool verify_manifest(const nlohmann::json& data, const Trust& trust) noexcept {
    try {
        if (!data.is_object()) return false;
        const std::string version = text_field(data, "version");
        const std::string url = text_field(data, "url");
        // The signature is made over the lower-case digest, so a manifest with upper-case digits
        // still verifies. The manifest itself is not changed, which is why verify_download
        // lower-cases the value again.
        const std::string sha256 = ascii_lower(text_field(data, "sha256"));
        const std::string sig = text_field(data, "sig");
        if (version.empty() || url.empty() || !is_sha256_digits(sha256) || sig.empty()) return false;
        if (core::weblink::has_control_character(url) || !is_allowed_url(url, trust.allowed_hosts)) return false;
        const auto message = manifest_message(version, url, sha256);
        const auto key = from_hex(trust.public_key_hex);
        const auto signature = from_hex(sig);
        if (!key || !signature) return false;
        return updates::ed25519::verify(*key, message, *signature);
    } catch (...) {
        // An exception from parsing, memory or the signature check counts as not verified.
        return false;
    }
}

std::string sha256_file(const std::filesystem::path& path) {
    auto fail = [&](int err) {
        throw std::filesystem::filesystem_error("cannot read file", path,
                                                std::error_code(err, std::generic_category()));
    };
    std::ifstream in(path, std::ios::binary);
    // The stream need not set errno on failure, so a zero falls back to "no such file".
    if (!in) fail(errno ? errno : ENOENT);
    // The smart pointer frees the context on the throwing paths too.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
    std::vector<char> block(1 << 20);
    while (true) {
        in.read(block.data(), std::streamsize(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx.get(), block.data(), std::size_t(got));
        if (in.bad()) fail(EIO);
        // A short last read sets eof after its bytes were hashed: 2.5 MiB takes reads of 1, 1 and
        // 0.5 MiB. A file of exactly 2 MiB ends with a read of zero bytes instead.
        if (got == 0 || in.eof()) break;
    }
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return to_hex(updates::ed25519::ByteView(digest, len));
}

}  // namespace updates::verify
