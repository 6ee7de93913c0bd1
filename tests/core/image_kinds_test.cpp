/*
 * Pins down which file extensions each kind of picture, video or LUT accepts and the exact filter
 * text its file dialog shows. One table holds the expected sets and texts, and the tests compare
 * the program's answers with it. Two helpers take a filter apart and match names case-sensitively,
 * to prove that names in either case are shown. The widest kind, Viewable, is not in the table and
 * is checked against the raw camera set instead.
 */
#include "core/image_kinds.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinds = core::image_kinds;
using kinds::Kind;

namespace {

// Each kind's accepted set and the exact dialog text its pages show.
struct Case {
    Kind kind;
    // Compared element by element with the program's set in its iteration order, so a new
    // extension must be inserted at its sorted place.
    std::vector<std::string> extensions;  // sorted
    // Compared as a whole string, so the order of the patterns counts as well. Empty means the
    // kind has no dialog filter.
    const char* filter;
};

// Picture and OnePicture accept the same set but list it in a different order, so their texts
// cannot be merged. In each filter all lower-case patterns come first, followed by the same list
// in upper case.
const Case CASES[] = {
    {Kind::Picture,
     {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.JPG *.JPEG *.PNG *.BMP *.GIF *.WEBP)"},
    {Kind::OnePicture,
     {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.PNG *.JPG *.JPEG *.BMP *.GIF *.WEBP)"},
    {Kind::Optimizable,
     {".bmp", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.png *.jpg *.jpeg *.webp *.bmp *.PNG *.JPG *.JPEG *.WEBP *.BMP)"},
    {Kind::Portrait,
     {".bmp", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.png *.jpg *.jpeg *.webp *.bmp *.PNG *.JPG *.JPEG *.WEBP *.BMP)"},
    {Kind::Watermark, {".jpeg", ".jpg", ".png"}, "이미지 (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"},
    {Kind::WatermarkPicture,
     {".bmp", ".gif", ".jpeg", ".jpg", ".png"},
     "이미지 (*.png *.jpg *.jpeg *.bmp *.gif *.PNG *.JPG *.JPEG *.BMP *.GIF)"},
    {Kind::CameraRaw,
     {".arw", ".cr2", ".cr3", ".dng", ".kdc", ".nef", ".nrw", ".orf", ".pef", ".raf", ".raw", ".rw2", ".sr2", ".srw"},
     ""},
    {Kind::Logo, {".jpeg", ".jpg", ".png", ".webp"}, "이미지 (*.png *.jpg *.jpeg *.webp *.PNG *.JPG *.JPEG *.WEBP)"},
    {Kind::Video,
     {".avi", ".m4v", ".mkv", ".mov", ".mp4", ".webm", ".wmv"},
     "영상 (*.mp4 *.mov *.avi *.mkv *.webm *.wmv *.m4v *.MP4 *.MOV *.AVI *.MKV *.WEBM *.WMV *.M4V)"},
    {Kind::CubeLut, {".cube"}, "3D LUT (*.cube *.CUBE)"},
};

// The patterns of a filter "label (*.a *.b)".
QStringList patterns_of(const QString& filter) {
    // For "3D LUT (*.cube *.CUBE)" the brackets are at 7 and 21, so 13 characters from position 8
    // are split into two patterns. An empty filter gives -1 for both positions and yields no
    // patterns.
    const qsizetype open = filter.indexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
    return filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Whether a dialog that matches patterns case-sensitively, as GTK's does,
// shows `name` under `filter`.
bool shown_case_sensitively(const QString& filter, const QString& name) {
    // The converted wildcard is anchored, so a pattern must cover the whole name: "*.jpg" does not
    // match "a.jpg.txt". QRegularExpression respects case unless told otherwise, which is the
    // behaviour wanted here.
    for (const QString& p : patterns_of(filter))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch()) return true;
    return false;
}

}  // namespace

TEST(ImageKinds, EachKindKeepsItsOwnSetAndFilterText) {
    for (const Case& c : CASES) {
        const kinds::ExtensionSet& got = kinds::extensions(c.kind);
        // Equality of the full lists catches extra extensions as well as missing ones; the accepts
        // calls below then test the lookup itself.
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.extensions) << int(c.kind);
        EXPECT_EQ(kinds::dialog_filter(c.kind), QString::fromUtf8(c.filter)) << int(c.kind);
        for (const std::string& e : c.extensions) EXPECT_TRUE(kinds::accepts(c.kind, e));
    }
}

TEST(ImageKinds, ViewerTakesTiffAndEveryRawFormat) {
    const kinds::ExtensionSet& view = kinds::extensions(Kind::Viewable);
    // The size fixes the total at 8 + 14 = 22. Together with the containment check it leaves
    // exactly eight extensions beyond the raw ones, so adding a viewable format means changing
    // this number.
    EXPECT_EQ(view.size(), 8u + kinds::extensions(Kind::CameraRaw).size());
    for (const std::string& e : kinds::extensions(Kind::CameraRaw)) EXPECT_TRUE(view.contains(e)) << e;
    for (const char* e : {".tif", ".tiff", ".png", ".jpeg"}) EXPECT_TRUE(kinds::accepts(Kind::Viewable, e)) << e;
    EXPECT_TRUE(kinds::dialog_filter(Kind::Viewable).isEmpty());
}

TEST(ImageKinds, MatchesOnlyWholeLowerCaseExtensions) {
    // The match is exact, so a caller must pass the dot and lower the case first: "jpg" and ".JPG"
    // are both refused. Shorter, longer and space-padded forms show that no prefix match or
    // trimming takes place.
    for (const char* e : {"", ".", "jpg", ".JPG", ".jp", ".jpgx", ".tif", ".gif "})
        EXPECT_FALSE(kinds::accepts(Kind::Picture, e)) << e;
    // Both extensions belong to other picture kinds, so this fails if the sets are ever merged.
    EXPECT_FALSE(kinds::accepts(Kind::Optimizable, ".gif"));
    EXPECT_FALSE(kinds::accepts(Kind::Watermark, ".bmp"));
}

// Camera files are named in upper case: every dialog shows them even where the
// dialog matches case-sensitively, and still shows lower-case names.
TEST(ImageKinds, EveryDialogShowsBothCases) {
    for (const Case& c : CASES) {
        const QString filter = kinds::dialog_filter(c.kind);
        // CameraRaw has no filter text, so there are no patterns to match.
        if (filter.isEmpty()) continue;
        for (const std::string& e : c.extensions) {
            const QString ext = QString::fromStdString(e);
            EXPECT_TRUE(shown_case_sensitively(filter, QStringLiteral("shot") + ext)) << e;
            // Only all-lower and all-upper extensions are covered; a mixed form such as ".Jpg"
            // matches neither pattern in a case-sensitive dialog.
            EXPECT_TRUE(shown_case_sensitively(filter, QStringLiteral("SHOT") + ext.toUpper())) << e;
        }
        // Guards against a filter so wide, such as a bare "*", that the checks above would pass
        // for any name.
        EXPECT_FALSE(shown_case_sensitively(filter, QStringLiteral("notes.txt")));
    }
    // These seven kinds all accept jpg, jpeg and png, so the same three camera-style names must
    // show in each of them.
    for (Kind k : {Kind::Picture, Kind::OnePicture, Kind::Optimizable, Kind::Portrait, Kind::Watermark,
                   Kind::WatermarkPicture, Kind::Logo}) {
        EXPECT_TRUE(shown_case_sensitively(kinds::dialog_filter(k), QStringLiteral("X.JPG"))) << int(k);
        EXPECT_TRUE(shown_case_sensitively(kinds::dialog_filter(k), QStringLiteral("SHOT.PNG"))) << int(k);
        EXPECT_TRUE(shown_case_sensitively(kinds::dialog_filter(k), QStringLiteral("IMG_0001.JPEG"))) << int(k);
    }
    // The upper-case patterns must not widen the set: Watermark refuses .bmp, and so it hides .BMP
    // too.
    EXPECT_FALSE(shown_case_sensitively(kinds::dialog_filter(Kind::Watermark), QStringLiteral("X.BMP")));
    EXPECT_TRUE(shown_case_sensitively(kinds::dialog_filter(Kind::CubeLut), QStringLiteral("FILM.CUBE")));
}
