#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang) and runs each for SECONDS_EACH
# seconds (default 20), PINDO_JOBS of them at a time (default: every core), from
# seed corpora made afresh by fuzz/make_seeds.py. A crash, a sanitizer report, a
# time-out or the memory limit fails the run; the input that caused it is kept
# in build/fuzz/artifacts/<target>/ and the target's log in build/fuzz/logs/.
# Usage: scripts/fuzz.sh [SECONDS_EACH] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-20}"
shift || true
jobs="${PINDO_JOBS:-$(nproc)}"
start=$SECONDS

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

out="build/fuzz"
# Findings of an earlier run are dropped: each is fixed and kept as a test case
# under tests/fixtures/hostile/ before the next run.
rm -rf "$out/seeds" "$out/logs" "$out/artifacts" "$out/tmp"
mkdir -p "$out/seeds" "$out/logs" "$out/corpus" "$out/artifacts"
/usr/bin/python3 fuzz/make_seeds.py "$out/seeds"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in "$out"/fuzz/fuzz_*; do
        case "$t" in *.max_len) continue ;; esac
        [ -f "$t" ] && [ -x "$t" ] && targets+=("$(basename "$t")")
    done
fi

# The corpus a target grows is kept between runs (build/fuzz/corpus/<target>);
# its seeds are the generated pictures of its format.
seeds_of() {
    case "$1" in
    fuzz_open_*) echo "${1#fuzz_open_}" ;;
    fuzz_*) echo "${1#fuzz_}" ;;
    esac
}

run_one() {
    local target="$1" seconds="$2" out="$3" seeds max_len=65536
    seeds="$out/seeds/$(seeds_of "$target")"
    # Each target states the largest input its door takes.
    [ -f "$out/fuzz/$target.max_len" ] && max_len="$(cat "$out/fuzz/$target.max_len")"
    mkdir -p "$out/corpus/$target" "$out/artifacts/$target" "$out/tmp/$target"
    # Each target runs in its own folder: a finding's input lands in artifacts.
    # Its scratch files go to a temporary folder of its own: libFuzzer ends a
    # timed run without the exit handlers that would remove them.
    TMPDIR="$root/$out/tmp/$target" ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" QT_QPA_PLATFORM=offscreen \
        "$out/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$target/" \
        "$out/corpus/$target" "$seeds" >"$out/logs/$target.log" 2>&1
}
export -f run_one seeds_of
export root

status=0
printf '%s\n' "${targets[@]}" |
    xargs -P "$jobs" -I{} bash -c 'run_one "$@" || { echo "fuzz: {} FAILED, see '"$out"'/logs/{}.log"; exit 1; }' _ {} "$seconds" "$out" ||
    status=$?

rm -rf "$out/tmp"
for t in "${targets[@]}"; do
    runs="$(grep -E '^stat::number_of_executed_units' "$out/logs/$t.log" | tail -n1 | awk '{print $2}' || true)"
    echo "fuzz: $t: ${runs:-?} runs"
done
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, done in $((SECONDS - start)) s"
if [ "$status" -ne 0 ]; then
    echo "fuzz: findings kept in $out/artifacts/" >&2
    find "$out/artifacts" -type f >&2
fi
exit "$status"
