// AI upscaling with the outside engine waifu2x-ncnn-vulkan, run as a child
// process on PNG files in a private temporary folder (first on the GPU, then in
// its CPU mode), and the CPU method for computers where it cannot run.
#pragma once

#include "core/assets.h"
#include "raster/image.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace engines::upscale {

inline constexpr const char* ENGINE_ZIP = "waifu2x.zip";
inline constexpr const char* ENGINE_DIR = "waifu2x";
inline constexpr const char* TMP_PREFIX = "Tolvi-Pindo-waifu2x-";

// Where the engine comes from and how it is recognised.
struct EngineSource {
    core::assets::Asset archive;  // the release zip, unpacked into the data folder ENGINE_DIR
    std::string exe;                  // the program, looked for anywhere in that folder
    std::string exe_sha256;           // the program's own digest, when known: checked before every use
    std::string model;                // model folder beside the program, passed when present
};

// The Windows release 20220728, downloaded from the build's address; elsewhere
// the Linux build of the same engine that scripts/fetch-waifu2x.sh puts in the
// data folder (nothing is downloaded by the program).
EngineSource default_engine();

// The engine program in the data folder when it is there and passes its check.
std::optional<std::filesystem::path> engine_in_cache(const EngineSource& src = default_engine());

// The program's path in an unpacked folder, when it is there and passes its check.
std::optional<std::filesystem::path> engine_in(const std::filesystem::path& folder, const EngineSource& src);

// Whether the engine's folder in the data folder holds a file of the
// program's name that fails its check (another build, a damaged copy): the
// engine is there, but not the one expected.
bool unexpected_engine_in_cache(const EngineSource& src = default_engine());

// Whether the engine's GPU run is tried before its CPU run.
enum class GpuUse {
    Probe,   // tried when a Vulkan device other than a software one is known here
             // (see software_vulkan_only) and no GPU run has failed in this process
    Always,  // tried
    Never,   // straight to the CPU run
};

// What became of the engine's GPU run in one upscale.
enum class GpuRun {
    NotTried,
    Produced,  // its picture is the result
    Failed,    // it did not start, timed out, failed or wrote a picture that was refused
};

struct RunOptions {
    GpuUse gpu = GpuUse::Probe;
    std::chrono::milliseconds gpu_timeout{180'000};
    std::chrono::milliseconds cpu_timeout{600'000};
    std::string model = default_engine().model;
    // A picture that, scaled back to the input size, is further than this from
    // the input in any tile (PSNR of the colour in dB, see worst_tile_psnr)
    // counts as a failed run.
    double min_psnr = 20.0;
    // A picture with more stray pixels than this in any tile (see
    // worst_tile_stray_pixels) counts as a failed run too: sparse speckles
    // hardly move a tile's mean.
    int max_stray_pixels = 4;
};

// The engine's picture of `pil` enlarged `scale` times, as RGBA. The engine
// is given the colour as RGB, with the colour of the nearest visible pixels
// under fully transparent ones (raster::fill_hidden); the alpha of a picture
// with transparency (a colour key's included) is enlarged by Lanczos
// resampling, as cpu_upscale does, and joined to the engine's colour. Tries the GPU
// run (see GpuUse) and then the CPU run ("-g -1"); a run fails when it cannot start, times
// out (it is killed), exits non-zero, writes nothing or writes a picture that
// does not resemble the input. Throws std::runtime_error with the user's
// message when both fail; a stop request kills the run and throws too. The
// temporary folder is always removed. `gpu_run`, when given, learns what became
// of the GPU run; a failed one is remembered for the rest of the process.
// Blocks: call from a worker.
raster::Image upscale(const raster::Image& pil, int scale, const std::filesystem::path& exe, int noise = 1,
                      const RunOptions& opts = {}, std::stop_token stop = {}, GpuRun* gpu_run = nullptr);

// Whether a GPU run of the engine has failed in this process.
bool gpu_run_failed_here();

// Lanczos enlargement by `scale` (>= 1) with an unsharp mask (radius 2, 130 %,
// threshold 2) on the colour, which sees the colour of the nearest visible
// pixels under clear ones (raster::fill_hidden); alpha is resized, not sharpened.
raster::Image cpu_upscale(const raster::Image& pil, int scale);

// The error text when no engine run produced a picture.
extern const char* const FAILED_TEXT;

// Peak signal-to-noise ratio of the colour (R, G, B; alpha left out) of two
// images of one size (dB; inf when equal).
double psnr(const raster::Image& a, const raster::Image& b);

// The side, in input pixels, of the tiles worst_tile_psnr compares.
inline constexpr int CHECK_TILE = 16;

// How far the engine's picture `out` is from `input` where it is furthest:
// `out` shrunk to the input's size by plain box averaging, then the lowest
// PSNR over tiles of CHECK_TILE pixels of what the pictures show: the colour
// and, where either has transparency, the colour weighted by alpha and the
// alpha itself. Local damage (blotches a faulty device leaves in one area)
// shows here though a whole-picture average hides it. Raises
// std::invalid_argument when `out` is not an enlargement of the input by one
// whole factor.
double worst_tile_psnr(const raster::Image& out, const raster::Image& input);

// The colour distance (Euclidean, in levels of R, G and B, and of alpha where
// the check weighs it) beyond which a pixel of an enlargement is a stray pixel
// (see worst_tile_stray_pixels).
inline constexpr double STRAY_LEVELS = 128.0;

// How many pixels of the engine's picture `out`, in the tile of CHECK_TILE
// input pixels where there are most, stray from the colours around the place
// they enlarge: further than STRAY_LEVELS from every colour on the lines from
// one of the 3 x 3 input pixels nearest to it through another and on beyond
// it, by up to twice the step between the two (within the colour cube).
// Colours are compared as worst_tile_psnr compares them. A plain enlargement
// puts its colours between the input's; a sharp one carries an anti-aliased
// edge on along the same line to the ink's own colour (a grey text stem
// beside paper becomes black). The coloured speckles a faulty device leaves
// along edges leave those lines, though they are too few to lower any
// tile's PSNR. Raises std::invalid_argument when `out` is not an enlargement
// of the input by one whole factor.
int worst_tile_stray_pixels(const raster::Image& out, const raster::Image& input);

// Whether a `vulkaninfo --summary` listing shows only software devices (CPU
// type such as llvmpipe or lavapipe), or no device at all: an unknown device
// counts as a software one.
bool software_vulkan_only(const std::string& summary);

// The same for this computer, asked once per process of vulkaninfo; true
// when vulkaninfo is not installed, does not answer within its time or fails.
bool software_vulkan_only();

namespace detail {
// The `--summary` listing of the vulkaninfo program `tool`, or nothing when it
// cannot start, is not done within `wait` (it is killed) or exits non-zero.
std::optional<std::string> vulkan_summary(const std::filesystem::path& tool, std::chrono::milliseconds wait);
}  // namespace detail

}  // namespace engines::upscale
