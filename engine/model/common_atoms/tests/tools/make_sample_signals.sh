#!/usr/bin/env bash
# Makes the sample player tests' files with sox, at 48000 Hz: sine440.wav,
# two seconds of a 440 Hz sine at half scale (32-bit float, mono);
# ramp-mono.wav and ramp-stereo.wav, 24-bit ramps of 200000 frames in which
# frame i holds i (and -(i + 1) on the right), so that every sample read
# tells where it came from. Usage: make_sample_signals.sh <folder>
set -euo pipefail
out="$1"
frames=200000
mkdir -p "$out"
sox -D -R -n -r 48000 -c 1 -e floating-point -b 32 "$out/sine440.wav" synth 2 sine 440 vol 0.5
for channels in 1 2; do
  raw="$out/ramp$channels.s24"
  python3 - "$raw" "$frames" "$channels" <<'PY'
import struct, sys
path, frames, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, 'wb') as f:
    for i in range(frames):
        for v in (i, -(i + 1))[:channels]:
            f.write(struct.pack('<i', v)[:3])
PY
  name=$([ "$channels" = 1 ] && echo mono || echo stereo)
  sox -t raw -r 48000 -e signed-integer -b 24 -c "$channels" -L "$raw" -t wav "$out/ramp-$name.wav"
  rm "$raw"
done
