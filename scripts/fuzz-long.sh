#!/usr/bin/env bash
# Before a release: every fuzz target for FUZZ_SECONDS (default 600) each, from
# the corpus earlier runs grew in build/fuzz/corpus/. Findings land in
# build/fuzz/artifacts/<target>/ as with the short run of scripts/test.sh.
# Usage: scripts/fuzz-long.sh [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-600}" "$@"
