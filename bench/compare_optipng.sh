#!/bin/sh
# Sets the lossless PNG optimiser (bench_png_optimizer, levels 2, 4 and 6)
# beside Debian's optipng at -o2, -o5 and -o7, and zopflipng when it is
# installed, on the corpus the benchmark draws: total bytes, bytes saved and
# time of each. Our times are given with all cores and with one thread
# (optipng and zopflipng use one).
# Usage: bench/compare_optipng.sh [build folder]   (default build/release, else build/dev)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build/release/bench/bench_png_optimizer" ]; then build="$here/build/release"; else build="$here/build/dev"; fi
fi
bench="$build/bench/bench_png_optimizer"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v optipng >/dev/null || { echo "optipng missing (Debian package optipng)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
PINDO_PNG_CORPUS_DIR="$work/corpus" "$bench" --benchmark_format=csv >"$work/ours.csv" 2>/dev/null

total() { cat "$@" | wc -c; }
now_ns() { date +%s%N; }
input=$(total "$work"/corpus/*.png)
files=$(ls "$work"/corpus/*.png | wc -l)

# Seconds of our run at a level with a thread count (0 = all cores), from the CSV.
ours_s() {
    awk -F, -v name="\"BM_OptimizeCorpus/level:$1/threads:$2/iterations:1\"" \
        '$1 == name { printf "%.1f", $3 / 1000 }' "$work/ours.csv"
}

row() { # tool bytes seconds [one-thread seconds]
    awk -v t="$1" -v b="$2" -v s="$3" -v s1="${4:-}" -v i="$input" \
        'BEGIN { printf "%-14s %10d %7.2f %% %9s s %9s\n", t, b, 100 * (i - b) / i, s, s1 }'
}

echo "corpus: $files files, $input bytes"
printf "%-14s %10s %9s %11s %11s\n" tool bytes saved time "1 thread"
for level in 2 4 6; do
    row "ours $level" "$(total "$work"/corpus/ours/$level/*.png)" "$(ours_s $level 0)" "$(ours_s $level 1) s"
done
for o in 2 5 7; do
    mkdir -p "$work/optipng$o"
    start=$(now_ns)
    for f in "$work"/corpus/*.png; do optipng -quiet -o$o -out "$work/optipng$o/$(basename "$f")" "$f"; done
    end=$(now_ns)
    row "optipng -o$o" "$(total "$work"/optipng$o/*.png)" "$(awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e9 }')"
done
if command -v zopflipng >/dev/null; then
    mkdir -p "$work/zopflipng"
    start=$(now_ns)
    for f in "$work"/corpus/*.png; do zopflipng -y -q "$f" "$work/zopflipng/$(basename "$f")" >/dev/null; done
    end=$(now_ns)
    row "zopflipng" "$(total "$work"/zopflipng/*.png)" "$(awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e9 }')"
fi

# Level 6 against the smaller of optipng -o7 and zopflipng, file by file.
best=0
worst=""
for f in "$work"/corpus/*.png; do
    n=$(basename "$f")
    b=$(wc -c <"$work/optipng7/$n")
    if [ -f "$work/zopflipng/$n" ]; then z=$(wc -c <"$work/zopflipng/$n"); [ "$z" -lt "$b" ] && b=$z; fi
    o=$(wc -c <"$work/corpus/ours/6/$n")
    best=$((best + b))
    worst=$(printf "%s\n%s" "$worst" "$(awk -v n="$n" -v o="$o" -v b="$b" 'BEGIN { printf "%+.2f %% %s", 100 * (o - b) / b, n }')")
done
echo
echo "level 6 against the best of optipng -o7 and zopflipng: $(total "$work"/corpus/ours/6/*.png) vs $best bytes"
echo "largest differences per file (positive: ours larger):"
echo "$worst" | sed '/^$/d' | sort -rn | head -5
