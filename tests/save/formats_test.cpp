#include "save/formats.h"

#include "raster/image.h"

#include <gtest/gtest.h>

#include <cctype>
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
                                           {"원본유지", std::nullopt},
                                           {"GIF", std::nullopt},
                                           {"tiff", std::nullopt}}) {
        EXPECT_EQ(save::formats::parse(c.text), c.format) << c.text;
        if (c.format)
            EXPECT_EQ(save::formats::require(c.text), *c.format) << c.text;
        else
            EXPECT_THROW(save::formats::require(c.text), raster::Error) << c.text;
    }
    // Each written format reads back from its key and its encoder's name.
    for (const Format f : save::formats::FORMATS) {
        EXPECT_EQ(save::formats::parse(save::formats::row(f).key), f);
        EXPECT_EQ(save::formats::parse(save::formats::row(f).codec), f);
    }
}

// A label is only what a picker shows: no text is read as a format because a
// label spells it, so rewording one changes nothing that is stored.
TEST(OutputFormats, ALabelIsNoName) {
    for (const raster::formats::FormatRow& row : raster::formats::FORMATS) {
        const std::string reworded = std::string(row.label) + " 형식";
        EXPECT_EQ(raster::formats::named(reworded), std::nullopt) << reworded;
    }
    EXPECT_EQ(raster::formats::named("원본유지"), std::nullopt);
}

// One row per format serves the codec's names and its extensions, in any case.
TEST(OutputFormats, TheTableNamesEachFormatOnce) {
    using raster::formats::named;
    using raster::formats::of_extension;
    for (const raster::formats::FormatRow& row : raster::formats::FORMATS) {
        EXPECT_EQ(named(row.key), row.id);
        EXPECT_EQ(named(row.codec), row.id);
        for (std::string_view e : row.extensions) {
            if (e.empty()) continue;
            EXPECT_EQ(of_extension(e), row.id) << e;
            std::string upper(e);
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(of_extension(upper), row.id) << upper;
            EXPECT_EQ(of_extension(e.substr(1)), row.id) << e;
        }
    }
    for (const char* unknown : {"", ".", ".txt", "jp", ".jpgx"})
        EXPECT_EQ(of_extension(unknown), std::nullopt) << unknown;
    EXPECT_EQ(of_extension(".jfif"), Format::Jpeg);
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
        EXPECT_EQ(row.label, row.format ? save::formats::label(*row.format) : std::string_view("원본유지"))
            << row.label;
}

}  // namespace
