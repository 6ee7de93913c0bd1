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
                                           {"원본유지", std::nullopt}}) {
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

// Keeping the source's type goes by the extension alone; any other choice is its format.
TEST(OutputFormats, ResolvesAChoiceForASource) {
    using save::formats::Output;
    struct Case {
        Output choice;
        const char* ext;
        Format format;
    };
    for (const Case& c : std::vector<Case>{{Output::Keep, ".jpg", Format::Jpeg},
                                           {Output::Keep, ".jpeg", Format::Jpeg},
                                           {Output::Keep, ".webp", Format::Webp},
                                           {Output::Keep, ".png", Format::Png},
                                           {Output::Keep, ".bmp", Format::Png},
                                           {Output::Keep, ".gif", Format::Png},
                                           {Output::Keep, "", Format::Png},
                                           {Output::Jpeg, ".png", Format::Jpeg},
                                           {Output::Webp, ".jpg", Format::Webp},
                                           {Output::Png, ".webp", Format::Png}})
        EXPECT_EQ(save::formats::resolve(c.choice, c.ext), c.format) << int(c.choice) << " " << c.ext;
    EXPECT_EQ(save::formats::extension(save::formats::resolve(Output::Keep, ".jpeg")), ".jpg");
    // A picker's entry for one format shows that format's own label; the keep entry names no format.
    for (const save::formats::OutputRow& row : save::formats::OUTPUTS)
        EXPECT_EQ(save::formats::parse(row.label), row.format) << row.label;
}

}  // namespace
