/*
 * Writes a list of entries to a zip archive through libzip, and hashes byte strings. libzip reads
 * the entries' data when the archive is closed, so they must stay alive and unchanged until then.
 */
#include "support/zip_builder.h"

#include <QCryptographicHash>

#include <zip.h>
#include <stdexcept>

namespace testutil {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("write_zip: cannot create " + path.string());
    for (const ZipEntry& e : entries) {
        const bool dir = !e.name.empty() && e.name.back() == '/';
        zip_int64_t idx = -1;
        if (dir) {
            idx = zip_dir_add(z, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // The archive takes over the source only when the add succeeds; after a failure it is
            // still ours to free.
            if (idx < 0) zip_source_free(src);
        }
        if (idx < 0) throw std::runtime_error("write_zip: cannot add " + e.name);
        // A mode without file type bits becomes a regular file: 0644 turns into 0100644, while
        // 0120777 stays a link.
        const unsigned mode = dir ? 040755 : (e.mode & 0170000 ? e.mode : 0100000 | e.mode);
        zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
    }
    if (zip_close(z) != 0) {
        // A failed close leaves the archive open, so it has to be discarded.
        zip_discard(z);
        throw std::runtime_error("write_zip: cannot write " + path.string());
    }
}

std::string sha256_hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace testutil
