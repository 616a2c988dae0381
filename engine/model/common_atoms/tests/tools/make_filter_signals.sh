#!/usr/bin/env bash
# Makes the filter tests' signals with sox, raw 32-bit float mono at
# 48000 Hz: noise.f32, one second of white noise at a quarter of full scale,
# and sox's own biquads of it (no dither): lowpass.f32 (lowpass -2 1000 Hz,
# Q 0.707), highpass.f32 (highpass -2 1000 Hz, Q 0.707), equalizer.f32
# (equalizer 2000 Hz, Q 1, +6 dB). Usage: make_filter_signals.sh <folder>
set -euo pipefail
out="$1"
mkdir -p "$out"
raw=(-t f32 -r 48000 -c 1)
sox -D -R -n "${raw[@]}" "$out/noise.f32" synth 1 whitenoise vol 0.25
sox -D "${raw[@]}" "$out/noise.f32" "${raw[@]}" "$out/lowpass.f32" lowpass -2 1000 0.707q
sox -D "${raw[@]}" "$out/noise.f32" "${raw[@]}" "$out/highpass.f32" highpass -2 1000 0.707q
sox -D "${raw[@]}" "$out/noise.f32" "${raw[@]}" "$out/equalizer.f32" equalizer 2000 1q 6
