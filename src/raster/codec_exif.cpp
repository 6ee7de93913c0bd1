// EXIF and XMP helpers over exiv2.
#include "raster/codec_internal.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <string_view>

namespace raster {

namespace {

// exiv2 wants its XMP toolkit set up once before threads use it, and would
// otherwise print its warnings about odd metadata to the terminal.
void init_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool parse(const std::string& exif, Exiv2::ExifData& data, Exiv2::ByteOrder& order) {
    if (exif.size() < 8) return false;
    try {
        order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(exif.data()),
                                          uint32_t(exif.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace {

// The byte order of a TIFF structure, or 0 when `t` is none.
char byte_order(const std::string& t) {
    if (t.size() < 8) return 0;
    if (t.compare(0, 4, "II*\0", 4) == 0) return 'I';
    if (t.compare(0, 4, "MM\0*", 4) == 0) return 'M';
    return 0;
}

uint32_t tiff_value(const std::string& t, size_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(t[offset + size_t(t[0] == 'I' ? bytes - 1 - i : i)]);
    return v;
}

constexpr uint32_t kOrientationTag = 274, kGpsTag = 0x8825;

// Where the entry of `tag` in the first directory starts, when it has one.
// Read here rather than by exiv2, which leaves out a first directory of more
// than 256 entries where every viewer still finds its tags.
std::optional<size_t> first_directory_entry(const std::string& t, uint32_t tag) {
    if (!byte_order(t)) return std::nullopt;
    const uint64_t ifd = tiff_value(t, 4, 4);
    if (ifd + 2 > t.size()) return std::nullopt;
    const uint32_t count = tiff_value(t, size_t(ifd), 2);
    for (uint64_t i = 0, e = ifd + 2; i < count && e + 12 <= t.size(); ++i, e += 12)
        if (tiff_value(t, size_t(e), 2) == tag) return size_t(e);
    return std::nullopt;
}

std::optional<size_t> orientation_entry(const std::string& t) { return first_directory_entry(t, kOrientationTag); }

// A block of nothing but the orientation `value` (SHORT, little-endian).
std::string orientation_block(int value) {
    std::string t("II*\0\x08\0\0\0\x01\0", 10);
    const auto put = [&t](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) t += char((v >> (8 * i)) & 0xff);
    };
    put(kOrientationTag, 2), put(3, 2), put(1, 4), put(uint32_t(value), 2), put(0, 2);
    put(0, 4);  // no next directory
    return t;
}

}  // namespace

// The decoders, the open path and the header reader all read it here, so they
// agree on every file.
std::optional<int> exif_orientation(const std::string& exif) {
    const std::optional<size_t> e = orientation_entry(exif);
    if (!e || tiff_value(exif, *e + 4, 4) == 0) return std::nullopt;
    const uint32_t type = tiff_value(exif, *e + 2, 2);
    if (type == 3) return int(tiff_value(exif, *e + 8, 2));               // SHORT, as the standard has it
    if (type == 4) return int(tiff_value(exif, *e + 8, 4) & 0x7FFFFFFF);  // LONG
    return std::nullopt;
}

std::optional<std::string> exif_text(const std::string& exif, int tag) {
    init_exiv2();
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!parse(exif, data, order)) return std::nullopt;
    auto it = data.findKey(Exiv2::ExifKey(uint16_t(tag), "Image"));
    if (it == data.end()) return std::nullopt;
    if (it->typeId() != Exiv2::asciiString) throw Error("EXIF tag " + std::to_string(tag) + " is not text");
    if (it->size() <= 0) return std::string();
    Exiv2::DataBuf buf(long(it->size()));
    it->copy(buf.pData_, order);
    std::string text(reinterpret_cast<const char*>(buf.pData_), size_t(buf.size_));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

namespace {

// Sets a dimension tag that is present to `value`, in its own type while that holds it.
bool set_dimension(Exiv2::ExifData& data, const char* key, int value) {
    auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end()) return false;
    try {
        if (it->count() == 1 && it->toLong() == value) return false;
    } catch (const std::exception&) {
    }
    if (it->typeId() == Exiv2::unsignedShort && value <= 0xFFFF) it->setValue(std::to_string(value));
    else *it = uint32_t(value);
    return true;
}

}  // namespace

bool exif_readable(const std::string& exif) {
    init_exiv2();
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    return parse(exif, data, order) && order != Exiv2::invalidByteOrder;
}

namespace {

std::string changed_by_exiv2(const std::string& exif, const ExifChanges& changes) {
    init_exiv2();
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!parse(exif, data, order)) return exif;
    bool changed = false;
    try {
        if (changes.drop_orientation) {
            auto it = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (it != data.end()) data.erase(it), changed = true;
        }
        if (changes.size) {
            const auto [w, h] = *changes.size;
            changed |= set_dimension(data, "Exif.Photo.PixelXDimension", w);
            changed |= set_dimension(data, "Exif.Photo.PixelYDimension", h);
            changed |= set_dimension(data, "Exif.Image.ImageWidth", w);
            changed |= set_dimension(data, "Exif.Image.ImageLength", h);
        }
        if (changes.drop_thumbnail) {
            const long before = data.count();
            Exiv2::ExifThumb(data).erase();
            changed |= data.count() != before;
        }
        if (changes.drop_gps) {
            for (auto it = data.begin(); it != data.end();) {
                if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag") it = data.erase(it), changed = true;
                else ++it;
            }
        }
        if (!changed) return exif;
        std::string buffer = exif;
        Exiv2::Blob blob;
        const Exiv2::WriteMethod how =
            Exiv2::ExifParser::encode(blob, reinterpret_cast<Exiv2::byte*>(buffer.data()), uint32_t(buffer.size()),
                                      order, data);
        if (how == Exiv2::wmNonIntrusive && blob.empty()) return buffer;
        return std::string(blob.begin(), blob.end());
    } catch (const std::exception&) {
        return exif;
    }
}

}  // namespace

std::string exif_changed(const std::string& exif, const ExifChanges& changes) {
    std::string out = changed_by_exiv2(exif, changes);
    // A GPS directory exiv2 did not reach (it leaves out a first directory of
    // more than 256 entries, and keeps a block it cannot read as it is) still
    // hangs from the first directory, where viewers find it: no part of the
    // block is kept then but the turn the pixels still need, for the location
    // must never leave with the picture.
    if (changes.drop_gps && first_directory_entry(out, kGpsTag)) {
        const int turn = changes.drop_orientation ? 1 : exif_orientation(exif).value_or(1);
        return turn >= 2 && turn <= 8 ? orientation_block(turn) : std::string();
    }
    // A directory exiv2 does not read keeps its tag: state it upright in
    // place, so that no viewer turns upright pixels once more.
    if (changes.drop_orientation && exif_orientation(out).value_or(1) != 1) {
        const size_t e = *orientation_entry(out);
        const int bytes = tiff_value(out, e + 2, 2) == 3 ? 2 : 4;
        for (int i = 0; i < 4; ++i) out[e + 8 + size_t(i)] = '\0';
        out[e + 8 + size_t(out[0] == 'I' ? 0 : bytes - 1)] = '\1';
    }
    return out;
}

// Both spellings RDF allows: an attribute of rdf:Description (with the space
// before it), or an element (with the space after it), also empty. Scanned by
// hand: the packet comes from the file, and a regular expression engine that
// recurses per character runs out of stack on a long value.
std::string xmp_without_orientation(const std::string& xmp) {
    static constexpr std::string_view kName = "tiff:Orientation";
    if (xmp.find(kName) == std::string::npos) return xmp;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto skip_space = [&](size_t p) {
        while (p < xmp.size() && is_space(xmp[p])) ++p;
        return p;
    };
    auto at = [&](size_t p, std::string_view s) { return xmp.compare(p, s.size(), s) == 0; };
    std::string out;
    out.reserve(xmp.size());
    size_t copied = 0;
    for (size_t found = xmp.find(kName); found != std::string::npos; found = xmp.find(kName, found + 1)) {
        if (found < copied) continue;
        const size_t after = skip_space(found + kName.size());
        size_t from = found, to = std::string::npos;
        if (found > 0 && xmp[found - 1] == '<') {
            from = found - 1;
            if (at(after, "/>")) {
                to = skip_space(after + 2);
            } else if (at(after, ">")) {
                const size_t close = xmp.find('<', after + 1);
                if (close != std::string::npos && at(close, "</") && at(close + 2, kName)) {
                    const size_t end = skip_space(close + 2 + kName.size());
                    if (at(end, ">")) to = skip_space(end + 1);
                }
            }
        } else if (at(after, "=")) {
            const size_t quote = skip_space(after + 1);
            if (quote < xmp.size() && (xmp[quote] == '"' || xmp[quote] == '\'')) {
                const size_t close = xmp.find(xmp[quote], quote + 1);
                if (close != std::string::npos) {
                    while (from > copied && is_space(xmp[from - 1])) --from;
                    to = close + 1;
                }
            }
        }
        if (to == std::string::npos) continue;
        out.append(xmp, copied, from - copied);
        copied = to;
        found = to - 1;
    }
    out.append(xmp, copied, std::string::npos);
    return out;
}

namespace codec_detail {

void read_metadata_exiv2(const std::string& bytes, Info& info) {
    init_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get()) return;
        image->readMetadata();
        if (!image->exifData().empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, image->byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian
                                                                                          : image->byteOrder(),
                                      image->exifData());
            info.exif.assign(blob.begin(), blob.end());
        }
        if (info.xmp.empty()) info.xmp = image->xmpPacket();
    } catch (const std::exception&) {
        // Unreadable metadata leaves the picture itself usable.
    }
}

}  // namespace codec_detail

}  // namespace raster
