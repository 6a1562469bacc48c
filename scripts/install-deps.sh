#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # fuzzing (libFuzzer and the sanitizers; clang 16 has what <expected> needs)
  clang-16 libclang-rt-16-dev
  # C++ libraries
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev libpsl-dev libssl-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # reference server
  libsqlite3-dev libsodium-dev libcairo2-dev libpango1.0-dev libzip-dev fonts-dejavu-core
  libqrencode-dev
  # student photos: decoding checks and thumbnails
  libgdk-pixbuf-2.0-dev
  # identity-card tests: render a sheet and read its QR codes
  poppler-utils zbar-tools
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # browser and window tests, load scripts
  chromium fonts-noto-color-emoji xvfb xauth dbus dbus-x11 wrk curl
  # profiling the benchmarks (bench/)
  linux-perf
  # reading the text of saved PDFs in the browser tests; filling a school for the load scripts
  poppler-utils sqlite3
  # the local Daraja stand-in of the demo and the browser tests
  python3
)

# Node 20 or newer is needed by the front-end toolchain; Debian's own nodejs is
# used only when no suitable one is installed.
node_ok() { command -v node >/dev/null && [ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ]; }
node_ok || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
