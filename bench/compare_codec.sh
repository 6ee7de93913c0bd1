#!/bin/sh
# Times libjpeg-turbo's own tools (djpeg, cjpeg from libjpeg-turbo-progs) on the
# picture bench_codec uses, beside bench_codec itself; the codec's target is
# to stay within 1.15 x of the tools.
# Usage: bench/compare_codec.sh [build folder]   (default build/release, else build/dev)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build/release/bench/bench_codec" ]; then build="$here/build/release"; else build="$here/build/dev"; fi
fi
bench="$build/bench/bench_codec"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v djpeg >/dev/null && command -v cjpeg >/dev/null || { echo "djpeg/cjpeg missing (libjpeg-turbo-progs)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PINDO_CODEC_BENCH_DIR="$work" "$bench" --benchmark_format=console --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true | tee "$work/ours.txt"

# Best of 15 runs, in milliseconds (the minimum is the least disturbed by other load).
best_ms() {
    best=""
    for _ in $(seq 15); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        t=$(( (end - start) / 1000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best" | awk '{printf "%.1f", $1 / 1000}'
}
djpeg_ms=$(best_ms djpeg -outfile /dev/null "$work/pindo_codec_bench.jpg")
cjpeg_ms=$(best_ms cjpeg -quality 85 -outfile /dev/null "$work/pindo_codec_bench.ppm")
ours_open=$(awk '/BM_OpenJpeg.*_median/ {print $2}' "$work/ours.txt")
ours_enc=$(awk '/BM_EncodeJpeg.*_median/ {print $2}' "$work/ours.txt")
echo
echo "decode 4032x3024: djpeg ${djpeg_ms} ms, open_image ${ours_open} ms, ratio $(awk "BEGIN {printf \"%.2f\", $ours_open / $djpeg_ms}")"
echo "encode q85:       cjpeg ${cjpeg_ms} ms, encode ${ours_enc} ms, ratio $(awk "BEGIN {printf \"%.2f\", $ours_enc / $cjpeg_ms}")"
