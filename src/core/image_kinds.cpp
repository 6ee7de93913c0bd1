#include "core/image_kinds.h"

#include "raster/formats.h"

#include <QStringList>

#include <array>
#include <map>
#include <vector>

namespace core::image_kinds {

namespace {

using raster::formats::Format;

struct Row {
    Kind kind;
    // What the dialog filter calls the files.
    const char* label = "이미지";
    // The picture formats taken, in the order the dialog filter lists their
    // extensions (each format's own, from the format table).
    std::vector<Format> formats;
    // Extensions of files that are no picture format of the table, after those.
    std::vector<std::string_view> extensions = {};
    // Whether a file dialog offers this kind.
    bool dialog = true;
    // Whether every camera RAW extension belongs to the kind too.
    bool with_raw = false;
};

// Made on first use: the pages' own extension names are bound while the
// program's statics start, in no set order across files.
const std::array<Row, 11>& table() {
    static const std::array<Row, 11> rows = {{
        {Kind::Picture, "이미지", {Format::Jpeg, Format::Png, Format::Bmp, Format::Gif, Format::Webp}},
        {Kind::OnePicture, "이미지", {Format::Png, Format::Jpeg, Format::Bmp, Format::Gif, Format::Webp}},
        {Kind::Optimizable, "이미지", {Format::Png, Format::Jpeg, Format::Webp, Format::Bmp}},
        {Kind::Portrait, "이미지", {Format::Png, Format::Jpeg, Format::Webp, Format::Bmp}},
        {Kind::Watermark, "이미지", {Format::Png, Format::Jpeg}},
        {Kind::WatermarkPicture, "이미지", {Format::Png, Format::Jpeg, Format::Bmp, Format::Gif}},
        {Kind::Logo, "이미지", {Format::Png, Format::Jpeg, Format::Webp}},
        {Kind::CameraRaw,
         "이미지",
         {},
         {".arw", ".cr2", ".cr3", ".dng", ".kdc", ".nef", ".nrw", ".orf", ".pef", ".raf", ".raw", ".rw2", ".sr2",
          ".srw"},
         false},
        {Kind::Viewable,
         "이미지",
         {Format::Bmp, Format::Gif, Format::Jpeg, Format::Png, Format::Tiff, Format::Webp},
         {},
         false,
         true},
        {Kind::Video, "영상", {}, {".mp4", ".mov", ".avi", ".mkv", ".webm", ".wmv", ".m4v"}},
        {Kind::CubeLut, "3D LUT", {}, {".cube"}},
    }};
    return rows;
}

// The extensions of a row in its dialog order.
std::vector<std::string_view> listed(const Row& r) {
    std::vector<std::string_view> out;
    for (Format f : r.formats)
        for (std::string_view e : raster::formats::row(f).extensions)
            if (!e.empty()) out.push_back(e);
    out.insert(out.end(), r.extensions.begin(), r.extensions.end());
    return out;
}

const Row& row(Kind kind) {
    for (const Row& r : table())
        if (r.kind == kind) return r;
    return table().front();  // every Kind has a row; the table test holds it to that
}

struct Built {
    ExtensionSet extensions;
    QString filter;
};

const Built& built(Kind kind) {
    static const std::map<Kind, Built> all = [] {
        std::map<Kind, Built> m;
        for (const Row& r : table()) {
            Built b;
            // Lower-case patterns first, then the upper-case forms: some file
            // dialogs (GTK's among them) match patterns case-sensitively, and
            // cameras name their files in upper case.
            QStringList lower, upper;
            for (std::string_view e : listed(r)) {
                b.extensions.emplace(e);
                const QString pattern = QStringLiteral("*") + QString::fromUtf8(e.data(), qsizetype(e.size()));
                lower << pattern;
                upper << pattern.toUpper();
            }
            if (r.with_raw)
                for (std::string_view e : listed(row(Kind::CameraRaw))) b.extensions.emplace(e);
            if (r.dialog)
                b.filter = QString::fromUtf8(r.label) + QStringLiteral(" (") + (lower + upper).join(QLatin1Char(' ')) +
                           QLatin1Char(')');
            m.emplace(r.kind, std::move(b));
        }
        return m;
    }();
    return all.at(kind);
}

}  // namespace

const ExtensionSet& extensions(Kind kind) { return built(kind).extensions; }

bool accepts(Kind kind, std::string_view ext) { return extensions(kind).contains(ext); }

const QString& dialog_filter(Kind kind) { return built(kind).filter; }

}  // namespace core::image_kinds
