#!/usr/bin/env bash
# Installs every Debian 12 package Quorvel builds, tests and runs with. Asks the package manager
# only when some are missing; `--missing` just prints the missing ones.
set -euo pipefail

packages=(
  # build and tests
  cmake ninja-build g++ pkg-config ccache git ca-certificates locales
  libgtest-dev libgmock-dev libbenchmark-dev
  # windows, event loop, D-Bus, icon rendering, Qt's own texts in Russian; a small window
  # manager for the tests that run the program on a private desktop
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n dbus playerctl xvfb xauth xdotool
  x11-utils openbox
  # the benchmarks press the program's buttons over the accessibility bus
  at-spi2-core
  # the tests read the private desktop's clipboard
  xclip
  # decoding, cache files, tags, JSON
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libsndfile1-dev libtag1-dev nlohmann-json3-dev libsimdjson-dev
  # sound output (a private server is started by the tests)
  libpulse-dev pulseaudio pulseaudio-utils
  # separation model runtime: OpenBLAS becomes the system BLAS that libtorch uses
  libtorch-dev libopenblas0-openmp libgoogle-perftools-dev python3-torch
  # the Debian package (cpack, dependencies, desktop entry) and its update through PackageKit
  dpkg-dev desktop-file-utils packagekit polkitd
)

# One question to dpkg for all of them.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "installed" { print $1 }' || true)
missing=()
for package in "${packages[@]}"; do
  grep -qxF "$package" <<<"$installed" || missing+=("$package")
done

if [ "${1:-}" = --missing ]; then
  printf '%s\n' "${missing[@]}"
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
