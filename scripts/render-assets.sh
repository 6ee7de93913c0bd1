#!/usr/bin/env bash
# Re-renders assets/icon.png, assets/Tolvi-Pindo.ico and assets/logo_mark.png
# from art/icon.svg. Run after changing the drawing; commit the results.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -fPIC "$root/art/render_assets.cpp" -o "$tmp/render_assets" \
    $(pkg-config --cflags --libs Qt6Svg Qt6Gui Qt6Core)
QT_QPA_PLATFORM=offscreen "$tmp/render_assets" "$root/art/icon.svg" "$root/assets"
if command -v optipng >/dev/null; then optipng -quiet -o5 "$root/assets/icon.png" "$root/assets/logo_mark.png"; fi
ls -l "$root/assets"
