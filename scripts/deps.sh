#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those still missing.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache python3 pkg-config clang-format-14
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev librubberband-dev rubberband-cli
  libsamplerate0-dev libsoxr-dev
  libssl-dev
  sox sndfile-programs libsndfile1-dev
  vamp-plugin-sdk vamp-examples
  libcairo2-dev libfreetype-dev libx11-dev libxrandr-dev fonts-dejavu-core openjdk-17-jdk-headless xvfb
  libxtst-dev libxfixes-dev
  g++-multilib
  libxcursor-dev libfontconfig-dev libgl-dev libgl1-mesa-dri zenity
  libjack-jackd2-dev jackd2
  ableton-link-dev libasio-dev iproute2 ableton-link-utils
  jack-midi-clock
  llvm-14-dev lld clang-14
  clang-22 libclang-rt-22-dev
  lsp-plugins-vst dpf-plugins-vst dragonfly-reverb-vst zam-plugins
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
