#!/bin/sh
# Times ImageMagick's convert (Debian imagemagick) on the job bench_batch gives
# the batch worker: 50 phone photos (4032 x 3024 JPEG) made 860 px high and
# written as JPEG at quality 88; one convert after another, and as many at once
# as there are cores. Prints pictures per second beside the worker's figure.
# Usage: bench/compare_convert.sh [build folder]   (default build/release, else build/dev)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build/release/bench/bench_batch" ]; then build="$here/build/release"; else build="$here/build/dev"; fi
fi
bench="$build/bench/bench_batch"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
# Debian's own name of ImageMagick 6's convert.
im=$(command -v convert-im6.q16 || command -v convert || true)
[ -n "$im" ] || { echo "convert missing (Debian package imagemagick)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/serial" "$work/parallel"
PINDO_BATCH_BENCH_DIR="$work/photos" "$bench" --benchmark_format=console | tee "$work/ours.txt"
ours=$(awk '/BM_BatchPhonePhotosTo860/ { for (i = 1; i <= NF; ++i) if ($i ~ /^photos_per_s=/) { sub(/photos_per_s=/, "", $i); print $i } }' "$work/ours.txt")

now_ns() { date +%s%N; }
rate() { awk -v n=50 -v d="$1" 'BEGIN { printf "%.2f", n / (d / 1e9) }'; }
start=$(now_ns)
for f in "$work"/photos/*.jpg; do "$im" "$f" -resize x860 -quality 88 "$work/serial/$(basename "$f")"; done
serial=$(rate $(( $(now_ns) - start )))
cores=$(nproc)
start=$(now_ns)
ls "$work"/photos/*.jpg | xargs -P "$cores" -I{} sh -c '"$0" "$1" -resize x860 -quality 88 "$2/$(basename "$1")"' \
    "$im" {} "$work/parallel"
parallel=$(rate $(( $(now_ns) - start )))
echo
echo "pictures per second: batch worker $ours, convert one at a time $serial, $cores converts at once $parallel"
