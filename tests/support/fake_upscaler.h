// A stand-in for the AI upscaling engine: a shell script that logs its
// arguments and enlarges the picture with ffmpeg, or misbehaves as told.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

class FakeUpscaler {
public:
    // Writes the program `name` into `folder` (with its run bit).
    FakeUpscaler(const std::filesystem::path& folder, const std::string& name = "waifu2x-ncnn-vulkan");
    // "ok"; "hang-gpu" (the GPU run never ends); "noout-gpu" (exits 0 without a
    // picture); "blotch-gpu" (the GPU run's picture has a
    // magenta square in its top-left corner); "speckle-gpu" (the GPU run's picture
    // has the opaque pixels of "speckles.png", beside the program, laid over it);
    // "garbage" (a negated picture of the right size); "fail" (exit 3).
    void set_mode(const std::string& mode);
    const std::filesystem::path& exe() const { return _exe; }
    // The argument lines of the runs so far, one per run, joined by spaces.
    std::vector<std::string> runs() const;
    // The script's text, for putting it into an archive.
    static std::string script();

private:
    std::filesystem::path _exe;
};

}  // namespace testutil
