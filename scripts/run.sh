#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
bash scripts/fetch-waifu2x.sh
bash scripts/fetch-isnet.sh
bash scripts/fetch-blazeface.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${PINDO_JOBS:-$(nproc)}" --target tolvi-pindo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display is set; on a machine without a desktop use: xvfb-run -s '-screen 0 1600x1000x24' bash scripts/run.sh" >&2
fi
exec build/release/tolvi-pindo "$@"
