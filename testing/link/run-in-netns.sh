#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback
# interface up, so that Link's multicast stays inside it. Where user and
# network namespaces are refused, it says so and exits 77 (CTest's skip).
# Usage: run-in-netns.sh COMMAND [ARGS...]
if ! unshare -rn true 2>/dev/null; then
  echo "SKIPPED: user and network namespaces are refused here (unshare -rn); Link tests need them" >&2
  exit 77
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
