// Renders the shipped sticker set: one PNG per emoji, drawn from the system's
// colour emoji font (Noto Color Emoji, SIL Open Font License 1.1) at the size
// of its own bitmaps and trimmed to the drawn pixels.
//
//   cmake --build --preset dev --target make_stickers
//   build/dev/make_stickers [assets/stickers] [/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf]
//
// Each file is named by the emoji's code point in lower-case hexadecimal.
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/geometry.h"
#include "raster/truetype.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Faces, hands, hearts and the small things review posts point at.
constexpr char32_t kStickers[] = {
    0x1F600, 0x1F602, 0x1F60A, 0x1F60D, 0x1F60E, 0x1F618, 0x1F61C, 0x1F62D, 0x1F631, 0x1F914, 0x1F929, 0x1F970,
    0x1F973, 0x1F97A, 0x1F44D, 0x1F44F, 0x1F44C, 0x1F64F, 0x1F4AA, 0x1F449, 0x1F440, 0x2764,  0x1F495, 0x1F4AF,
    0x1F525, 0x2728,  0x2B50,  0x1F389, 0x1F381, 0x1F388, 0x1F4F7, 0x1F4CC, 0x1F4A1, 0x1F4AC, 0x2705,  0x274C,
    0x26A0,  0x1F6D2, 0x1F4B0, 0x1F3C6, 0x1F3B5, 0x2615,  0x1F370, 0x1F354, 0x1F355, 0x1F35C, 0x1F338, 0x1F308,
    0x2600,  0x1F436, 0x1F431, 0x1F680,
};

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out = argc > 1 ? argv[1] : "assets/stickers";
    const std::filesystem::path font_file = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    try {
        const raster::Font font = raster::Font::open(font_file, 109);
        std::filesystem::create_directories(out);
        for (char32_t cp : kStickers) {
            const std::u32string text(1, cp);
            const raster::TextBox box = font.getbbox(text);
            raster::Image canvas(box.width() + 2, box.height() + 2, raster::Mode::RGBA);
            raster::draw_text(canvas, 1 - box.left, 1 - box.top, text, font,
                              {.fill = raster::Color(0, 0, 0), .embedded_color = true});
            const auto ink = raster::content_box(canvas);
            if (!ink) {
                std::fprintf(stderr, "U+%04X is not in the font\n", unsigned(cp));
                return 1;
            }
            char name[16];
            std::snprintf(name, sizeof name, "%x.png", unsigned(cp));
            raster::save(raster::crop(canvas, ink->x0, ink->y0, ink->x1, ink->y1), out / name,
                         {.format = "PNG", .optimize = true}, raster::WriteMode::Replace);
        }
        std::printf("%zu stickers written to %s\n", std::size(kStickers), out.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
