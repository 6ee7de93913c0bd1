#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, builds the release program and the benchmarks
# (the benchmarks are built, not run), then runs all tests on the offscreen
# platform and each fuzz target for 20 s (scripts/fuzz.sh). Exits non-zero on a
# build failure, a failing test, any sanitizer report or a fuzz finding.
# PINDO_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
bash scripts/fetch-waifu2x.sh
bash scripts/fetch-isnet.sh
bash scripts/fetch-blazeface.sh

jobs="${PINDO_JOBS:-$(nproc)}"
start=$SECONDS

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
echo "test: built in $((SECONDS - start)) s with $jobs jobs"

export QT_QPA_PLATFORM=offscreen
status=0
ctest --preset asan -j "$jobs" || status=$?

# A sanitizer report fails the run even where the program under test went on
# and exited 0 (a child process, a report printed before a clean exit).
log="build/asan/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -qE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' "$log"; then
    echo "test: sanitizer reports found in $log:" >&2
    grep -nE -A3 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' "$log" | head -60 >&2
    [ "$status" -ne 0 ] || status=1
fi
# Every fuzz target briefly (20 s each, side by side): a crash, a sanitizer
# report, a time-out or the memory limit fails the run.
bash scripts/fuzz.sh 20 || status=$?
exit "$status"
