#!/usr/bin/env bash
# Makes the spectral tests' signal with sox, raw 32-bit float mono at
# 48000 Hz: sweep.f32, two seconds of a sine sweep from 100 Hz to 10 kHz at
# -6 dB. Usage: make_spectral_signals.sh <folder>
set -euo pipefail
out="$1"
mkdir -p "$out"
sox -D -n -r 48000 -c 1 -t f32 "$out/sweep.f32" synth 2 sine 100-10000 gain -6
