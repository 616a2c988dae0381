#!/usr/bin/env bash
# Makes the reference ramp that the media tests stream: 24-bit stereo at
# 48000 Hz, written by sox from raw samples in which frame i holds i on the
# left and -(i + 1) on the right. Usage: make_ramp.sh <file.wav> <frames>
set -euo pipefail
out="$1"
frames="$2"
mkdir -p "$(dirname "$out")"
raw="$out.s24"
python3 - "$raw" "$frames" <<'PY'
import struct, sys
path, frames = sys.argv[1], int(sys.argv[2])
with open(path, 'wb') as f:
    for i in range(frames):
        for v in (i, -(i + 1)):
            f.write(struct.pack('<i', v)[:3])
PY
sox -t raw -r 48000 -e signed-integer -b 24 -c 2 -L "$raw" -t wav "$out"
rm "$raw"
