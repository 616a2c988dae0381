#!/usr/bin/env bash
# The main job of what exists so far: builds the base library's text
# re-encoder and sends a sample text through UTF-16 and back to UTF-8.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build="build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target textcodec

codec="$build/base/core/textcodec"
sample='Grüße, 你好, 😀 — €'
echo "UTF-8 in:     $sample"
echo "UTF-16BE:     $(printf '%s' "$sample" | "$codec" utf8 utf16be | od -An -tx1 | tr -s ' \n' ' ')"
echo "Round trip:   $(printf '%s' "$sample" | "$codec" utf8 utf16be | "$codec" utf16be utf8)"
echo "Latin-1 view: $(printf '%s' "$sample" | "$codec" utf8 latin1 | "$codec" latin1 utf8)"
