// Small ONNX models with the interfaces of the two cut-out models, made by
// tests/fixtures/make_matte_models.py with Debian's own Python (python3-onnx):
//   "isnet"          1x3x1024x1024 in; first output 1x1x1024x1024 = the red
//                    channel as the model receives it, then a negated side output
//   "modnet <layout>" 1x3x512x512 in; output = red as received (-1..1) + 0.5,
//                    shaped nchw 1x1x512x512, chw 1x512x512 or hwc 512x512x1
//   "flat <side>"    1x3xSxS in; output 1x3 (no map: a model of the wrong shape)
#pragma once

#include <filesystem>
#include <string>

namespace testutil {

void write_matte_model(const std::filesystem::path& path, const std::string& kind, const std::string& arg = {});

}  // namespace testutil
