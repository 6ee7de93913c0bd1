/*
 * Writes a shell script that plays the engine and talks to it through files beside it: the mode is
 * read from one at each run, and the arguments are appended to another.
 */
#include "support/fake_upscaler.h"

#include <fstream>

namespace fs = std::filesystem;

namespace testutil {

// Only "-g -1" counts as a CPU run. The modes ending in -gpu misbehave without it and otherwise
// fall through to the plain bicubic enlargement at the end. The exec makes sleep or ffmpeg replace
// the shell, so ending the process ends them too.
std::string FakeUpscaler::script() {
    return R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$*" >> "$here/args.log"
mode=ok
[ -f "$here/mode" ] && mode=$(cat "$here/mode")
in= out= s=2 cpu=0
while [ $# -gt 0 ]; do
  case "$1" in
    -i) in=$2; shift ;;
    -o) out=$2; shift ;;
    -s) s=$2; shift ;;
    -g) [ "$2" = "-1" ] && cpu=1; shift ;;
  esac
  shift
done
case "$mode" in
  hang-gpu) [ $cpu = 0 ] && exec sleep 60 ;;
  noout-gpu) [ $cpu = 0 ] && exit 0 ;;
  blotch-gpu) [ $cpu = 0 ] && exec ffmpeg -nostdin -loglevel error -y -i "$in" \
      -vf "scale=iw*$s:ih*$s:flags=bicubic,format=rgba,drawbox=x=0:y=0:w=8:h=8:color=magenta:t=fill" "$out" ;;
  speckle-gpu) [ $cpu = 0 ] && exec ffmpeg -nostdin -loglevel error -y -i "$in" -i "$here/speckles.png" \
      -filter_complex "[0:v]scale=iw*$s:ih*$s:flags=bicubic,format=rgba[big];[big][1:v]overlay=0:0:format=rgb,format=rgba" "$out" ;;
  fail) exit 3 ;;
  garbage) exec ffmpeg -nostdin -loglevel error -y -i "$in" -vf "scale=iw*$s:ih*$s,negate" "$out" ;;
esac
exec ffmpeg -nostdin -loglevel error -y -i "$in" -vf "scale=iw*$s:ih*$s:flags=bicubic" "$out"
)";
}

FakeUpscaler::FakeUpscaler(const fs::path& folder, const std::string& name) : _exe(folder / name) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it becomes runnable.
    std::ofstream(_exe, std::ios::binary) << script();
    fs::permissions(_exe, fs::perms::owner_all);
}

void FakeUpscaler::set_mode(const std::string& mode) { std::ofstream(_exe.parent_path() / "mode") << mode; }

// Gives an empty list before the first run, when there is no log yet.
std::vector<std::string> FakeUpscaler::runs() const {
    std::ifstream in(_exe.parent_path() / "args.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testutil
