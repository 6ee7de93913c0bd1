#!/usr/bin/env bash
# Puts the background-removal model (IS-Net general use, MIT, from the DIS
# project) where the program finds a cached model: "isnet-general-use.onnx" in
# the asset cache (scripts/cache-dirs.sh). The model's chunks come from the npm
# package "@imgly/background-removal-data" at exactly 1.4.5, whose tarball's
# digest is checked; convert-isnet.py turns them into a file OpenCV can run, and
# the result's digest is checked too. Nothing else of the package (AGPL-3.0) is
# kept. Skipped, with a line saying so, when npm or Debian's python3-onnx is
# missing or the package cannot be fetched; the pages then say the model is
# not installed.
set -euo pipefail

version="1.4.5"
tarball_digest="ca7789abb39370727c9a098310b53bce41518d200000423c7107f8c01bbce946"
model_digest="8cdcfbe5b0e66393cc31d1624fa3843a18f2c6a00fac242606f772c2d767291e"
# Debian's own interpreter: another python3 first on PATH may lack python3-onnx.
python=/usr/bin/python3

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/cache-dirs.sh"
source "$here/npm-pack.sh"
cache="$pindo_cache_dir"
dest="$cache/isnet-general-use.onnx"

if [ -f "$dest" ] && echo "$model_digest  $dest" | sha256sum -c --status; then
    echo "isnet: the background-removal model is in place ($dest)"
    exit 0
fi
if ! "$python" -c 'import onnx, numpy' 2>/dev/null; then
    echo "isnet: $python lacks python3-onnx or python3-numpy; the background-removal model is skipped"
    exit 0
fi

npm_pack isnet "@imgly/background-removal-data@$version" "the background-removal model is skipped"
require_digest isnet "$tarball_digest" "$tarball" "@imgly/background-removal-data@$version"
tar -xzf "$tarball" -C "$work" package/dist/resources.json
chunks=$("$python" -c 'import json, sys
for c in json.load(open(sys.argv[1]))["/models/medium"]["chunks"]:
    print("package/dist/" + c["hash"])' "$work/package/dist/resources.json")
# shellcheck disable=SC2086
tar -xzf "$tarball" -C "$work" $chunks

mkdir -p "$cache"
stage="$dest.new-$$"
"$python" "$here/convert-isnet.py" "$work/package/dist" "$stage"
if ! echo "$model_digest  $stage" | sha256sum -c --status; then
    rm -f "$stage"
    echo "isnet: the converted model does not have the expected SHA-256; it is not installed" >&2
    exit 1
fi
chmod 644 "$stage"
mv -f "$stage" "$dest"
# The program's record that it checked the earlier file no longer holds.
rm -f "$cache/.isnet-general-use.onnx.verified"
echo "isnet: the background-removal model is in place ($dest)"
