// Writes zip archives for tests, hostile ones included (names with "..",
// absolute names, links, run bits).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

struct ZipEntry {
    std::string name;
    std::string data;
    unsigned mode = 0644;  // Unix mode bits; 0120777 makes a link whose target is `data`
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The lower-case hex SHA-256 of bytes.
std::string sha256_hex(const std::string& bytes);

}  // namespace testutil
