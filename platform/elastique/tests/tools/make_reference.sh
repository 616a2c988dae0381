#!/usr/bin/env bash
# The outside reference of the stretch kit's tests: a 440 Hz tone made by
# sox, stretched to twice its length and raised 5 semitones by the
# rubberband program (R2 and R3), with sox's statistics of each result.
# Usage: make_reference.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
sox -n -r 48000 -c 1 -b 32 -e floating-point "$dir/tone.wav" synth 2 sine 440 vol 0.5
rubberband -q -t 2 -p 5 "$dir/tone.wav" "$dir/r2.wav"
rubberband -q -3 -t 2 -p 5 "$dir/tone.wav" "$dir/r3.wav"
for engine in r2 r3; do
  sox "$dir/$engine.wav" -n stat 2> "$dir/$engine.stat"
done
