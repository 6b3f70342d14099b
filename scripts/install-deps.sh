#!/usr/bin/env bash
# Installs every Debian 12 package Quorvel builds, tests and runs with.
set -euo pipefail

packages=(
  # build and tests
  cmake ninja-build g++ pkg-config ccache git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  # windows, event loop, D-Bus
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev dbus playerctl xvfb
  # decoding, cache files, tags, JSON
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libsndfile1-dev libtag1-dev nlohmann-json3-dev libsimdjson-dev
  # sound output (a private server is started by the tests)
  libpulse-dev pulseaudio pulseaudio-utils
  # separation model runtime: OpenBLAS becomes the system BLAS that libtorch uses
  libtorch-dev libopenblas0-openmp libgoogle-perftools-dev python3-torch
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
