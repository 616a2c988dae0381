#!/usr/bin/env bash
# The main job of what exists so far: the engine program on JACK against the
# stand-in user interface, first without a project (silence), then playing
# a test signal through project 1. Builds the engine program, the stand-in
# peer and the JACK probe, then runs scripts/first_sound.py, which starts a
# JACK server of its own on the dummy back-end (48 kHz, 256 frames) and:
# 1. the peer serves the engine configuration (JACK, a stereo input bus "In",
#    a stereo bus "Main" connected to system:playback_1/_2); the engine opens
#    the device (engine_opened_audio_device(48000, 256) at the peer) and
#    plays silence: a second of Main-L/R, all zero, both connections
#    reported connected; the peer closes the link and the engine ends with 0;
# 2. the peer also serves testing/data/first-sound-project.json as project 1
#    and makes it the active project; once the engine is "Connected to
#    project 1", the probe plays a 0.5 s burst of 1 kHz at -12 dBFS into
#    In-L/R and records Main-L/R for 1.5 s: the burst must come back after
#    whole periods, at the same level, with exact zeros around it and
#    nothing else above -90 dBFS; the peer sets the active id to -1 (the
#    engine disconnects) and closes the link; the engine ends with 0.
# It prints the measured delay, level and frame counts and the logs, and
# exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build="build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target VantorAudioEngine vantor-peer vantor-jack-probe

exec python3 scripts/first_sound.py --build-dir "$build" --data testing/data
