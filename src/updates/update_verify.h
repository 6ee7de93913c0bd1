// Trust in the update feed: a manifest counts only when its Ed25519 signature
// over a fixed message verifies with the feed's public key and its installer
// address is https on the one allowed host, without control characters; the installer itself is trusted
// only when its SHA-256 matches the signed one.
#pragma once

#include "updates/ed25519.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates::verify {

// The build's trust anchors (build settings; empty unless the maker set them).
extern const std::string PUBLIC_KEY_HEX;
extern const std::vector<std::string> ALLOWED_HOSTS;

// A public key and the hosts installers may come from.
struct Trust {
    std::string public_key_hex = PUBLIC_KEY_HEX;
    std::vector<std::string> allowed_hosts = ALLOWED_HOSTS;
};

// Largest manifest document read at all; a feed has no reason to send more.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024;

// The bytes the release tooling signs: "pindo-update-v1|" version "|" url "|"
// sha256, the three texts exactly as given (the caller lower-cases sha256).
updates::ed25519::Bytes manifest_message(const std::string& version, const std::string& url, const std::string& sha256);

// Whether `url` is https and its host (user information and port dropped, lower
// case) is one of `hosts`. A text that does not split as a URL gives false.
bool is_allowed_url(const std::string& url, const std::vector<std::string>& hosts = ALLOWED_HOSTS);

// Hexadecimal digits of either case to bytes. ASCII white space before a pair
// of digits or at the end is skipped; anything else (another character, a
// blank inside a pair, an odd number of digits) gives nothing.
std::optional<updates::ed25519::Bytes> from_hex(std::string_view text);

// Bytes as lower-case hexadecimal digits.
std::string to_hex(updates::ed25519::ByteView bytes);

// A text member of a manifest: its string value, or the empty text when the
// key is missing or holds anything but a string.
std::string text_field(const nlohmann::json& data, const char* key);

// Whether `data` is a complete manifest object whose sha256 is 64 hexadecimal
// digits (either case), with an allowed installer address free of control
// characters (core::weblink::has_control_character) and a valid signature.
// Never throws.
bool verify_manifest(const nlohmann::json& data, const Trust& trust = {}) noexcept;

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in 1 MiB
// blocks. Throws std::filesystem::filesystem_error when it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace updates::verify
