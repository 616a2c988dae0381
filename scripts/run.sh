#!/usr/bin/env bash
# The main job of what exists so far: the stand-in user-interface peer serves
# the sample document read from its JSON file; the client link logs in,
# mirrors it and writes the mirror back as JSON, which must equal the file.
# Then a login the peer refuses, and the service handshake on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build="build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantor-peer ostrel-mirror service-connect

document="testing/data/standin_session.json"
work="$(mktemp -d)"
peer_pid=""
trap '[ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; rm -rf "$work"' EXIT

# Starts the peer with the given arguments; sets peer_pid and port.
start_peer() {
    local log="$1"
    shift
    "$build/testing/peer/vantor-peer" "$@" >"$log" &
    peer_pid=$!
    for _ in $(seq 200); do grep -q "Listening on port" "$log" && break; sleep 0.05; done
    port="$(sed -n 's/^Listening on port //p' "$log")"
}

stop_peer() {
    kill -TERM "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" || true
    peer_pid=""
}

echo "--- the peer serves $document; the engine's client mirrors it"
start_peer "$work/peer.log" --serve "$document" --request-capacity 2
"$build/tools/ostrel-mirror/ostrel-mirror" --port "$port" --out "$work/mirror.json"
stop_peer
cat "$work/peer.log"
echo "--- the mirrored document, as the client wrote it"
cat "$work/mirror.json"
echo
if cmp -s "$document" "$work/mirror.json"; then
    echo "--- the mirror equals $document byte for byte"
else
    echo "--- the mirror differs from $document" >&2
    diff "$document" "$work/mirror.json" >&2 || true
    exit 1
fi

echo "--- a login the peer refuses"
start_peer "$work/refuse.log" --serve "$document" --refuse "No document is open"
"$build/tools/ostrel-mirror/ostrel-mirror" --port "$port" || echo "(ostrel-mirror exited with $?)"
stop_peer
cat "$work/refuse.log"

echo "--- the service handshake: accepted, attached"
start_peer "$work/handshake.log" --exit-after 2
"$build/tools/service-connect/service-connect" "$port" ControlSurfaceService ControlSurfaceService
"$build/tools/service-connect/service-connect" "$port" --id 7
wait "$peer_pid" || true
peer_pid=""
cat "$work/handshake.log"
