#!/usr/bin/env bash
# Makes the time-stretch tests' reference signals with sox, 48000 Hz:
# pluck.wav, 2 s of a plucked C4, 24-bit stereo, fading out; bursts.wav,
# eight 40 ms white-noise bursts every 0.5 s (the first at frame 0), 16-bit
# mono. Usage: make_signals.sh <folder>
set -euo pipefail
out="$1"
mkdir -p "$out"
sox -n -r 48000 -c 2 -b 24 "$out/pluck.wav" synth 2 pluck C4 fade 0 2 0.5
sox -n -r 48000 -c 1 -b 16 "$out/bursts.wav" synth 0.04 whitenoise vol 0.5 pad 0 0.46 repeat 7
