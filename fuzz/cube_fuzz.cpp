// The .cube reader on any file, and a table it accepts applied to a small picture.
#include "fuzz_util.h"

#include "toolkit/imaging_lut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("input.cube", data, size);
    try {
        const toolkit::imaging::Lut3D lut = toolkit::imaging::load_cube_lut(path);
        raster::Image img(7, 5, raster::Mode::RGB);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width() * 3; ++x) img.row(y)[x] = uint8_t(x * 37 + y * 91);
        const raster::Image out = toolkit::imaging::apply_cube_lut(img, lut);
        if (out.size() != img.size()) __builtin_trap();
    } catch (const raster::Error&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return 0;
}
