#!/bin/sh
# Sets the lossless PNG optimiser (bench_png_optimizer, levels 2, 4 and 6)
# beside the tools a user would pick instead, on the corpus the benchmark
# draws: total bytes, bytes saved and time of each.
#
# Peers run at their default settings and at their best lossless ones:
# optipng (default -o2; best -o7 -zm1-9) and, when installed, zopflipng
# (default; best -m --filters=01234mepb). zopflipng's -q means "quick, worse
# compression", so it is never used. Every peer runs one file after another
# (one core, as it works) and as a user would run it on a many-core machine:
# one process a file, all cores busy (xargs -P). The best settings of
# zopflipng take long; they run in parallel only unless PEERS_SERIAL_BEST=1.
#
# Our times: one file after another with the optimiser's threads ("all
# cores"), the same on one thread, and the optimisation page's run over the
# whole list ("run": files side by side on all cores).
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
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
PINDO_PNG_CORPUS_DIR="$work/corpus" "$bench" --benchmark_format=csv >"$work/ours.csv" 2>/dev/null

total() { cat "$@" | wc -c; }
now_ns() { date +%s%N; }
input=$(total "$work"/corpus/*.png)
files=$(ls "$work"/corpus/*.png | wc -l)

# Seconds of one of our benchmark rows, from the CSV.
ours_s() {
    awk -F, -v name="\"$1\"" '$1 == name { printf "%.1f", $3 / 1000 }' "$work/ours.csv"
}

row() { # tool bytes [seconds one after another] [seconds in parallel] [seconds one thread]
    awk -v t="$1" -v b="$2" -v s="${3:--}" -v p="${4:--}" -v s1="${5:--}" -v i="$input" \
        'BEGIN { printf "%-36s %10d %7.2f %% %10s %10s %10s\n", t, b, 100 * (i - b) / i, s, p, s1 }'
}

# A peer at one setting as a script of its own taking the input and the
# output file: "$1" name, then the command line before those two.
peer() {
    name=$1
    shift
    tool=$1
    shift
    case $tool in
    optipng) printf '#!/bin/sh\nexec optipng -quiet %s -out "$2" "$1"\n' "$*" >"$work/$name.sh" ;;
    zopflipng) printf '#!/bin/sh\nexec zopflipng -y %s "$1" "$2"\n' "$*" >"$work/$name.sh" ;;
    esac
    chmod +x "$work/$name.sh"
    echo "$tool${*:+ $*}" >"$work/$name.label"
}

# Runs the peer "$1" over the corpus into $work/$1, one file after another
# ("$2" serial) or one process a file on every core (parallel); prints seconds.
run_peer() {
    rm -rf "$work/$1"
    mkdir -p "$work/$1"
    start=$(now_ns)
    if [ "$2" = parallel ]; then
        ls "$work"/corpus/*.png | xargs -P "$cores" -I{} sh -c '"$0" "$1" "$2/$(basename "$1")" >/dev/null 2>&1' \
            "$work/$1.sh" {} "$work/$1"
    else
        for f in "$work"/corpus/*.png; do "$work/$1.sh" "$f" "$work/$1/$(basename "$f")" >/dev/null 2>&1; done
    fi
    end=$(now_ns)
    awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e9 }'
}

echo "corpus: $files files, $input bytes; $cores cores"
printf "%-36s %10s %9s %10s %10s %10s\n" tool bytes saved "1 by 1 s" "together s" "1 thread s"
for level in 2 4 6; do
    row "ours $level" "$(total "$work"/corpus/ours/$level/*.png)" \
        "$(ours_s "BM_OptimizeCorpus/level:$level/threads:0/iterations:1")" \
        "$(ours_s "BM_OptimizeRun/level:$level/iterations:1")" \
        "$(ours_s "BM_OptimizeCorpus/level:$level/threads:1/iterations:1")"
done

peers="optipng_default optipng_best"
peer optipng_default optipng
peer optipng_best optipng -o7 -zm1-9
if command -v zopflipng >/dev/null; then
    peers="$peers zopflipng_default zopflipng_best"
    peer zopflipng_default zopflipng
    peer zopflipng_best zopflipng -m --filters=01234mepb
fi
for name in $peers; do
    s=-
    if [ "$name" != zopflipng_best ] || [ "${PEERS_SERIAL_BEST:-0}" = 1 ]; then s=$(run_peer "$name" serial); fi
    p=$(run_peer "$name" parallel)
    row "$(cat "$work/$name.label")" "$(total "$work/$name"/*.png)" "$s" "$p"
done

# Level 6 against the smallest file any peer setting made, file by file.
best=0
worst=""
for f in "$work"/corpus/*.png; do
    n=$(basename "$f")
    b=""
    for name in $peers; do
        [ -f "$work/$name/$n" ] || continue
        z=$(wc -c <"$work/$name/$n")
        if [ -z "$b" ] || [ "$z" -lt "$b" ]; then b=$z; fi
    done
    o=$(wc -c <"$work/corpus/ours/6/$n")
    best=$((best + b))
    worst=$(printf "%s\n%s" "$worst" "$(awk -v n="$n" -v o="$o" -v b="$b" 'BEGIN { printf "%+.2f %% %s", 100 * (o - b) / b, n }')")
done
echo
echo "level 6 against the smallest of every peer setting: $(total "$work"/corpus/ours/6/*.png) vs $best bytes"
echo "largest differences per file (positive: ours larger):"
echo "$worst" | sed '/^$/d' | sort -rn | head -5
