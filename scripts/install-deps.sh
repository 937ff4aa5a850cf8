#!/usr/bin/env bash
# Installs what building and testing HUZOFlash needs on a fresh Debian machine (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake make g++ gcc pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine64 fonts-wine xvfb xauth imagemagick x11-utils
  clang libclang-rt-14-dev valgrind
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  # With the recommended packages, as the tests were run (wine's suite and fonts, xauth for
  # xvfb-run). wine32 is recommended too but not installable here (no i386 architecture),
  # and the Wine scripts run the wine64 loader directly.
  apt-get install -y "${missing[@]}"
fi
