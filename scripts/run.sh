#!/usr/bin/env bash
# The main job of what exists so far: starts the stand-in user-interface peer,
# lets a small client open loopback connections to it with the service
# handshake (accepted, attached, refused) and shows what both sides logged.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build="build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantor-peer service-connect

peer_log="$(mktemp)"
trap 'kill "$peer_pid" 2>/dev/null || true; rm -f "$peer_log" "$peer_log.refuse"' EXIT

"$build/testing/peer/vantor-peer" --exit-after 2 >"$peer_log" &
peer_pid=$!
for _ in $(seq 100); do grep -q "Listening on port" "$peer_log" && break; sleep 0.05; done
port="$(sed -n 's/^Listening on port //p' "$peer_log")"

"$build/base/core/service-connect" "$port" ControlSurfaceService ControlSurfaceService
"$build/base/core/service-connect" "$port" --id 7
wait "$peer_pid" || true

"$build/testing/peer/vantor-peer" --refuse "No document is open" --exit-after 1 >"$peer_log.refuse" &
peer_pid=$!
for _ in $(seq 100); do grep -q "Listening on port" "$peer_log.refuse" && break; sleep 0.05; done
port="$(sed -n 's/^Listening on port //p' "$peer_log.refuse")"
"$build/base/core/service-connect" "$port" "ostrel/zorva_engine_configuration.engine_configuration" \
  engine_configuration || true
wait "$peer_pid" || true

echo "--- peer log"
cat "$peer_log" "$peer_log.refuse"
