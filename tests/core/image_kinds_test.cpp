#include "core/image_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinds = core::image_kinds;
using kinds::Kind;

namespace {

// Each kind's accepted set and the exact dialog text its pages show.
struct Case {
    Kind kind;
    std::vector<std::string> extensions;  // sorted
    const char* filter;
};

const Case CASES[] = {
    {Kind::Picture,
     {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"},
    {Kind::OnePicture,
     {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".webp"},
     "이미지 (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"},
    {Kind::Optimizable, {".bmp", ".jpeg", ".jpg", ".png", ".webp"}, "이미지 (*.png *.jpg *.jpeg *.webp *.bmp)"},
    {Kind::Portrait, {".bmp", ".jpeg", ".jpg", ".png", ".webp"}, "이미지 (*.png *.jpg *.jpeg *.webp *.bmp)"},
    {Kind::Watermark, {".jpeg", ".jpg", ".png"}, "이미지 (*.png *.jpg *.jpeg)"},
    {Kind::WatermarkPicture, {".bmp", ".gif", ".jpeg", ".jpg", ".png"}, "이미지 (*.png *.jpg *.jpeg *.bmp *.gif)"},
    {Kind::CameraRaw,
     {".arw", ".cr2", ".cr3", ".dng", ".kdc", ".nef", ".nrw", ".orf", ".pef", ".raf", ".raw", ".rw2", ".sr2", ".srw"},
     ""},
    {Kind::Video,
     {".avi", ".m4v", ".mkv", ".mov", ".mp4", ".webm", ".wmv"},
     "영상 (*.mp4 *.mov *.avi *.mkv *.webm *.wmv *.m4v)"},
};

}  // namespace

TEST(ImageKinds, EachKindKeepsItsOwnSetAndFilterText) {
    for (const Case& c : CASES) {
        const kinds::ExtensionSet& got = kinds::extensions(c.kind);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.extensions) << int(c.kind);
        EXPECT_EQ(kinds::dialog_filter(c.kind), QString::fromUtf8(c.filter)) << int(c.kind);
        for (const std::string& e : c.extensions) EXPECT_TRUE(kinds::accepts(c.kind, e));
    }
}

TEST(ImageKinds, ViewerTakesTiffAndEveryRawFormat) {
    const kinds::ExtensionSet& view = kinds::extensions(Kind::Viewable);
    EXPECT_EQ(view.size(), 8u + kinds::extensions(Kind::CameraRaw).size());
    for (const std::string& e : kinds::extensions(Kind::CameraRaw)) EXPECT_TRUE(view.contains(e)) << e;
    for (const char* e : {".tif", ".tiff", ".png", ".jpeg"}) EXPECT_TRUE(kinds::accepts(Kind::Viewable, e)) << e;
    EXPECT_TRUE(kinds::dialog_filter(Kind::Viewable).isEmpty());
}

TEST(ImageKinds, MatchesOnlyWholeLowerCaseExtensions) {
    for (const char* e : {"", ".", "jpg", ".JPG", ".jp", ".jpgx", ".tif", ".gif "})
        EXPECT_FALSE(kinds::accepts(Kind::Picture, e)) << e;
    EXPECT_FALSE(kinds::accepts(Kind::Optimizable, ".gif"));
    EXPECT_FALSE(kinds::accepts(Kind::Watermark, ".bmp"));
}
