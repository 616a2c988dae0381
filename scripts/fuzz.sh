#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang-22); not part of CI.
# Usage: scripts/fuzz.sh [seconds] [target ...]   (default 60 s, every target)
# Targets: fuzz_compact_decoder, fuzz_json_reader, fuzz_json_scanner,
# fuzz_midi_mapping, fuzz_midi_service, fuzz_string_wire, fuzz_wave_header, fuzz_plugin_protocol.
# They run side by side, each for the given time, with a corpus of its own
# under build/fuzz/corpus/ (seeded on the first run where seeds exist) and its
# log in build/fuzz/<target>.log; the line that counts
# each one's runs is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-22 libclang-rt-22-dev

seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_compact_decoder fuzz_json_reader fuzz_json_scanner fuzz_midi_mapping fuzz_midi_service fuzz_string_wire
  fuzz_wave_header fuzz_plugin_protocol)
declare -A seeds=([fuzz_compact_decoder]=compact [fuzz_json_reader]=json [fuzz_json_scanner]=json_text
                  [fuzz_string_wire]=string_wire [fuzz_wave_header]=wave)
declare -A options=([fuzz_wave_header]=-max_len=4096)

build="build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
  -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF
cmake --build "$build" --target fuzz_seeds fuzz_wave_seeds "${targets[@]}"
"$build/fuzz/fuzz_seeds" "$build/seeds"
mkdir -p "$build/seeds/wave"
"$build/fuzz/fuzz_wave_seeds" "$build/seeds/wave"

pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  if [[ -n "${seeds[$target]:-}" ]]; then
    cp -n "$build/seeds/${seeds[$target]}"/* "$corpus"/
  fi
  "$build/fuzz/$target" -max_total_time="$seconds" ${options[$target]:-} "$corpus" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  echo "${targets[$i]}: $(grep -E '^Done [0-9]+ runs' "$build/${targets[$i]}.log" || tail -n 1 "$build/${targets[$i]}.log")"
done
exit "$status"
