#!/bin/sh
# Usage: check_exports.sh LIBRARY [ELF32]
# Fails unless the library defines exactly the six DPI functions in its
# dynamic symbol table (and, with ELF32, is a 32-bit x86 library).
set -eu
library=$1
if [ "${2:-}" = ELF32 ]; then
  readelf -h "$library" | grep -q 'Class:.*ELF32' || { echo "$library is not ELF32"; exit 1; }
  readelf -h "$library" | grep -q 'Machine:.*80386' || { echo "$library is not for x86"; exit 1; }
fi
expected='_Z15getDPIForWindowm
_Z16supportsDpiAwarev
_Z17logicalToPhysicalmRiS_
_Z17physicalToLogicalmRiS_
_Z45setThreadToDpiAwareAndInstallCreateThreadTrapv
_Z49setThreadToDpiUnawareAndUninstallCreateThreadTrapv'
actual=$(nm -D --defined-only "$library" | awk '{ print $3 }' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $library:"
  echo "$actual"
  exit 1
fi
