#include "save/formats.h"

#include "raster/image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using save::formats::Format;

// What the pickers, the settings and file names hold today, in any case.
TEST(OutputFormats, ReadsEveryStoredSpelling) {
    struct Case {
        const char* text;
        std::optional<Format> format;
    };
    for (const Case& c : std::vector<Case>{{"JPG", Format::Jpeg},
                                           {"jpg", Format::Jpeg},
                                           {"JPEG", Format::Jpeg},
                                           {"jpeg", Format::Jpeg},
                                           {"PNG", Format::Png},
                                           {"png", Format::Png},
                                           {"WEBP", Format::Webp},
                                           {"WebP", Format::Webp},
                                           {"", std::nullopt},
                                           {".jpg", std::nullopt},
                                           {"bmp", std::nullopt},
                                           {"JPG  (권장)", std::nullopt},
                                           {save::formats::KEEP_FORMAT, std::nullopt}}) {
        EXPECT_EQ(save::formats::parse(c.text), c.format) << c.text;
        if (c.format)
            EXPECT_EQ(save::formats::require(c.text), *c.format) << c.text;
        else
            EXPECT_THROW(save::formats::require(c.text), raster::Error) << c.text;
    }
    // What a picker shows reads back as the format it stands for.
    for (const save::formats::FormatRow& row : save::formats::FORMATS) {
        EXPECT_EQ(save::formats::parse(save::formats::label(row.format)), row.format);
        EXPECT_EQ(save::formats::parse(row.id), row.format);
    }
}

// Keeping the source's type goes by the extension alone; any other choice names the format.
TEST(OutputFormats, ResolvesAChoiceForASource) {
    struct Case {
        const char* choice;
        const char* ext;
        Format format;
    };
    const char* keep = save::formats::KEEP_FORMAT;
    for (const Case& c : std::vector<Case>{{keep, ".jpg", Format::Jpeg},
                                           {keep, ".jpeg", Format::Jpeg},
                                           {keep, ".webp", Format::Webp},
                                           {keep, ".png", Format::Png},
                                           {keep, ".bmp", Format::Png},
                                           {keep, ".gif", Format::Png},
                                           {keep, "", Format::Png},
                                           {"JPG", ".png", Format::Jpeg},
                                           {"WEBP", ".jpg", Format::Webp},
                                           {"PNG", ".webp", Format::Png}})
        EXPECT_EQ(save::formats::resolve(c.choice, c.ext), c.format) << c.choice << " " << c.ext;
    EXPECT_THROW(save::formats::resolve("GIF", ".gif"), raster::Error);
    EXPECT_EQ(save::formats::extension(save::formats::resolve(keep, ".jpeg")), ".jpg");
}

}  // namespace
