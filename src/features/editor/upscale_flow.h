// The editor's enlargement rules that need no window: the size limit both
// ways share, the fingerprint that decides whether an AI result still fits
// the picture, and what the upscaler's outcome says about this computer.
#pragma once

#include "core/resources.h"
#include "raster/image.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace features::editor {

// The largest result either way produces, in pixels (width x height).
inline constexpr int64_t MAX_UPSCALE_PIXELS = 60'000'000;

// Whether `width` x `height` enlarged `factor` times stays within the limit.
bool upscale_fits(int width, int height, int factor);

// What an AI result is compared against: the size and a digest of every pixel
// byte, so any edit made during the run (however small) tells the two apart
// while an edit that was undone does not.
struct ImageSig {
    int width = 0;
    int height = 0;
    QByteArray digest;
    bool operator==(const ImageSig&) const = default;
};

// The settings key that remembers whether the engine works here.
inline constexpr const char* GPU_OK_KEY = "upscale_gpu_ok";

// The value `upscale_gpu_ok` should hold after a finished AI run, or nothing
// when the stored value stays: true after an engine result, false when the
// engine was tried and the CPU way produced the picture. An engine result
// whose GPU run failed (`gpu_failed`) records nothing: a refused GPU run is
// never taken for a working one. `stored` is the stored boolean (nothing
// when absent or not a boolean).
std::optional<bool> gpu_ok_after(std::optional<bool> stored, const std::string& method, bool tried_gpu,
                                 bool gpu_failed = false);

// The set-up script that puts the AI engine in place where the program
// downloads nothing; it exists in the source tree only.
inline constexpr char ENGINE_SETUP_SCRIPT[] = "scripts/fetch-waifu2x.sh";

// How the missing AI engine gets here where the program downloads nothing:
// the set-up script in a run from the source tree (`from_source`), else the
// folder the engine goes in.
QString engine_setup_hint(bool from_source = core::resources::from_source_tree());

// Why an AI enlargement went without the engine, where it did.
enum class EngineLack {
    None,        // the engine was at hand, or was not to be tried
    Missing,     // it is not installed
    Unexpected,  // the file in its folder is not the program expected (its digest differs)
};

// The status after an AI enlargement applied: the engine's result ("gpu"), or
// the quick sharpening with its cause: the engine is not installed (with
// engine_setup_hint), the file in its folder is not the one expected (and
// how to replace it), or it did not run here.
QString ai_done_text(const std::string& method, EngineLack lack,
                     bool from_source = core::resources::from_source_tree());

// Internals of this folder, for its own code and its tests.
namespace detail {

ImageSig img_sig(const raster::Image& img);

}  // namespace detail

}  // namespace features::editor
