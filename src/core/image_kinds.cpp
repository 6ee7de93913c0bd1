#include "core/image_kinds.h"

#include <QStringList>

#include <array>
#include <map>
#include <vector>

namespace core::image_kinds {

namespace {

struct Row {
    Kind kind;
    // What the dialog filter calls the files.
    const char* label = "이미지";
    // In the order the dialog filter lists them.
    std::vector<std::string_view> extensions;
    // Whether a file dialog offers this kind.
    bool dialog = true;
    // Whether every camera RAW extension belongs to the kind too.
    bool with_raw = false;
};

// Made on first use: the pages' own extension names are bound while the
// program's statics start, in no set order across files.
const std::array<Row, 9>& table() {
    static const std::array<Row, 9> rows = {{
        {Kind::Picture, "이미지", {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".webp"}},
        {Kind::OnePicture, "이미지", {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp"}},
        {Kind::Optimizable, "이미지", {".png", ".jpg", ".jpeg", ".webp", ".bmp"}},
        {Kind::Portrait, "이미지", {".png", ".jpg", ".jpeg", ".webp", ".bmp"}},
        {Kind::Watermark, "이미지", {".png", ".jpg", ".jpeg"}},
        {Kind::WatermarkPicture, "이미지", {".png", ".jpg", ".jpeg", ".bmp", ".gif"}},
        {Kind::CameraRaw,
         "이미지",
         {".arw", ".cr2", ".cr3", ".dng", ".kdc", ".nef", ".nrw", ".orf", ".pef", ".raf", ".raw", ".rw2", ".sr2",
          ".srw"},
         false},
        {Kind::Viewable, "이미지", {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"}, false, true},
        {Kind::Video, "영상", {".mp4", ".mov", ".avi", ".mkv", ".webm", ".wmv", ".m4v"}},
    }};
    return rows;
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
            QStringList patterns;
            for (std::string_view e : r.extensions) {
                b.extensions.emplace(e);
                patterns << QStringLiteral("*") + QString::fromUtf8(e.data(), qsizetype(e.size()));
            }
            if (r.with_raw)
                for (std::string_view e : row(Kind::CameraRaw).extensions) b.extensions.emplace(e);
            if (r.dialog)
                b.filter = QString::fromUtf8(r.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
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
