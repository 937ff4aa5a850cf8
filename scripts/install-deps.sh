#!/usr/bin/env bash
# Installs what building and testing HUZOFlash needs on a fresh Debian machine (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake make g++ gcc pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libxcb1-dev libcli11-dev nlohmann-json3-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine64 fonts-wine xvfb xauth imagemagick x11-utils
  clang libclang-rt-14-dev valgrind
  qemu-system-x86 linux-image-amd64 busybox-static cpio linux-libc-dev strace sg3-utils
  wine32:i386
  python3 dpkg-dev file lintian desktop-file-utils appstream man-db
  shared-mime-info xdg-utils libfile-mimeinfo-perl
  dbus-daemon
  xdotool
)
# The real-kernel tests run the 32-bit Windows builds under the 32-bit Wine loader in a
# QEMU guest that uses this machine's root: wine32 comes from the i386 architecture.
refresh=
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  refresh=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  refresh=1
fi
if [ -n "$refresh" ]; then
  apt-get update
fi
if ((${#missing[@]})); then
  # With the recommended packages, as the tests were run (wine's suite and fonts, xauth for
  # xvfb-run). The host's Wine scripts run the 64-bit loader (/usr/lib/wine/wine64)
  # directly: this machine's kernel may run no 32-bit code.
  apt-get install -y "${missing[@]}"
fi
