#!/usr/bin/env bash
# Makes the reference WAV and RF64 files that the sample-file tests read, with
# sox and libsndfile's programs, and each one's decoding by sox as raw
# 32-bit floats (<file>.sox.f32). Usage: make_reference_files.sh <dir>
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
rm -f ref-*

# Noise at a level that neither clips nor needs dither to fit.
noise() { # <file> <frames> <rate> <sox output options...>
  local file="$1" frames="$2" rate="$3"
  shift 3
  sox -R -r "$rate" -n "$@" "$file" synth "${frames}s" whitenoise vol 0.6
}

noise ref-u8-mono.wav 70001 22050 -c 1 -b 8
noise ref-s16-stereo.wav 100003 44100 -c 2 -b 16
noise ref-s16-mono-tiny.wav 3 8000 -c 1 -b 16
noise ref-s24-3ch.wav 65537 48000 -c 3 -b 24
noise ref-s24-stereo-wavpcm.wav 65536 48000 -c 2 -b 24 -t wavpcm
# 32-bit integers on the 2^-23 grid, which sox's float output (multiples of
# 2^-24) holds exactly, and at full resolution.
noise source-s24.wav 40001 96000 -c 2 -b 24
sox source-s24.wav -b 32 -e signed-integer ref-s32-stereo.wav
rm source-s24.wav
noise ref-s32-stereo-fullres.wav 30001 96000 -c 2 -b 32 -e signed-integer
noise ref-f32-stereo.wav 70000 44100 -c 2 -b 32 -e floating-point
noise ref-f32-mono-wavpcm.wav 1001 44100 -c 1 -b 32 -e floating-point -t wavpcm

# A bext chunk before the data and a LIST chunk after it.
noise source-list.wav 5001 44100 -c 1 -b 16
sndfile-metadata-set --str-comment "kept byte for byte" --bext-description "reference" \
  source-list.wav ref-s16-mono-list.wav
rm source-list.wav

# RF64 files converted by libsndfile (the form is chosen by the extension).
noise source-rf64.wav 66001 48000 -c 2 -b 24
sndfile-convert source-rf64.wav ref-s24-stereo.rf64
rm source-rf64.wav
sndfile-convert ref-f32-stereo.wav ref-f32-stereo.rf64

for f in ref-*; do
  sox -D "$f" -t f32 "$f.sox.f32"
done
