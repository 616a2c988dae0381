#!/usr/bin/env bash
# The main job of what exists so far: the engine program on JACK against the
# stand-in user interface. A JACK server of its own on the dummy back-end;
# the stand-in peer serves the engine configuration that selects JACK with a
# stereo bus "Main" connected to system:playback_1/_2; the engine starts
# with the peer's port, opens the device (engine_opened_audio_device(48000,
# 256) at the peer) and plays silence, as no project is active. The probe
# records the engine's two output ports for a second; the recording must
# hold at least 48,000 frames, all zero, and both connections must be
# reported connected to their physical ports. Then the peer closes the link
# and the engine must end with 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build="build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target VantorAudioEngine vantor-peer vantor-jack-probe

configuration="testing/data/engine-configuration-jack.json"
server="vantor-run"
work="$(mktemp -d)"
jack_pid=""
peer_pid=""
engine_pid=""
cleanup() {
    for pid in "$engine_pid" "$peer_pid" "$jack_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for the text $1 in the file $3.
wait_for() {
    for _ in $(seq "$2"); do grep -qF "$1" "$3" && return 0; sleep 0.1; done
    return 1
}

echo "--- jackd -n $server on the dummy back-end"
jackd -n "$server" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null

echo "--- the peer serves $configuration"
"$build/testing/peer/vantor-peer" --engine "$configuration" --write-mirror "$work/mirror.json" >"$work/peer.log" 2>&1 &
peer_pid=$!
wait_for "Listening on port" 100 "$work/peer.log"
port="$(sed -n 's/^Listening on port //p' "$work/peer.log")"

echo "--- VantorAudioEngine $port"
"$build/engine/runtime/VantorAudioEngine" "$port" >"$work/engine.out" 2>"$work/engine.err" &
engine_pid=$!
if ! wait_for "invoked engine_opened_audio_device(48000, 256)" 300 "$work/peer.log"; then
    echo "--- the engine did not open the device" >&2
    cat "$work/engine.out" "$work/engine.err" "$work/peer.log" >&2
    exit 1
fi

echo "--- recording Vantor Studio:Main-L/R for 1 s"
"$build/testing/jack/vantor-jack-probe" --name run-probe --seconds 1 --record "Vantor Studio:Main-L" \
    --record "Vantor Studio:Main-R" --out "$work/main.f32" | tee "$work/probe.log"
python3 - "$work/main.f32" <<'PY'
import array, sys
samples = array.array('f')
with open(sys.argv[1], 'rb') as f:
    samples.frombytes(f.read())
frames = len(samples) // 2
loud = sum(1 for s in samples if s != 0.0)
print(f"--- recorded {frames} frames, {loud} samples not zero")
sys.exit(0 if frames >= 48000 and loud == 0 else 1)
PY

echo "--- the peer closes the link"
kill -TERM "$peer_pid"
wait "$peer_pid" || true
peer_pid=""
engine_code=0
wait "$engine_pid" || engine_code=$?
engine_pid=""
kill -TERM "$jack_pid" 2>/dev/null || true
wait "$jack_pid" 2>/dev/null || true
jack_pid=""

echo "--- the engine's output"
cat "$work/engine.out"
echo "--- the engine's error stream"
cat "$work/engine.err"
echo "--- the peer's log"
cat "$work/peer.log"

# connection_state 1 is connected_to_physical_port.
connected="$(grep -c '"connection_state(5800)" : 1$' "$work/mirror.json" || true)"
echo "--- connections reported connected to their physical ports: $connected of 2"
[ "$connected" -eq 2 ] || { echo "--- a connection is not connected" >&2; exit 1; }
[ "$engine_code" -eq 0 ] || { echo "--- the engine ended with $engine_code" >&2; exit 1; }
echo "--- the engine ended with 0"
