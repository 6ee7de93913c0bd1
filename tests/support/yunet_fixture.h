// A small face model with YuNet's inputs and outputs, made by
// tests/fixtures/make_yunet_model.py: a pure blue, green or red patch that
// fills one grid cell of stride 8, 16 or 32 is detected as one face with the
// box and landmarks below, scored by the patch's level / 255.
#pragma once

#include "support/test_util.h"
#include "toolkit/detect.h"

#include <filesystem>

namespace testutil {

// Writes the model to `path` with Debian's own Python (it carries python3-onnx).
void write_yunet_model(const std::filesystem::path& path);

// The face the model reports for the cell (col, row) of `stride`, in detector pixels.
toolkit::detect::FaceRecord yunet_face(int stride, int col, int row);

// The colour that triggers `stride` at full score, scaled to `level`.
raster::Color yunet_colour(int stride, uint8_t level = 255);

// Test suites that share one model, written once into a temporary folder.
class YunetModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // A detector over the model file at `path` (which need not exist).
    // Without the fallback cascade unless one is named, so that a missing
    // model means no detector.
    static toolkit::detect::DetectorCache cache_at(const std::filesystem::path& path,
                                                    const std::string& cascade = {}) {
        return toolkit::detect::DetectorCache([path] { return path; }, [cascade] { return cascade; });
    }
    static inline TempHome* _home = nullptr;
    static inline std::filesystem::path _model;
};

// A drawn frontal face (head, brows, eyes, nose, mouth in grey levels on a
// dark ground) centred in a `side` x `side` "RGB" picture: what the frontal
// face cascade finds.
raster::Image drawn_face(int side);

}  // namespace testutil
