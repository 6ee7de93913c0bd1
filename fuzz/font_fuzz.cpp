// A font file as the text tools open it (FreeType through raster::Font):
// opened at a size, measured and drawn onto a small picture, or a clean
// FontError.
#include "fuzz_util.h"

#include "raster/truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("input.ttf", data, size);
    static constexpr int SIZES[] = {1, 12, 48, 200};
    const int px = SIZES[fuzz::choice(data, size, 1, 4)];
    try {
        const raster::Font font = raster::Font::open(path, px);
        const std::string text = "Tolvi 핀도 123 ✨😀";
        (void)font.ascent();
        (void)font.descent();
        (void)font.has_glyph(U'가');
        (void)font.getlength(text);
        const raster::TextBox box = font.getbbox(text, 2, "mm");
        (void)box;
        raster::Image img(64, 32, raster::Mode::RGBA, raster::Color(255, 255, 255, 255));
        raster::TextStyle style;
        style.stroke_width = int(fuzz::choice(data, size, 2, 3));
        style.embedded_color = font.has_color();
        raster::draw_text(img, 32, 16, text, font, style);
        if (img.width() != 64 || img.height() != 32) __builtin_trap();
    } catch (const raster::Error&) {
    }
    return 0;
}
