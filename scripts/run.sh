#!/usr/bin/env bash
# Fresh machine to a running player: installs the missing packages, builds, starts Quorvel's
# window. A second start goes straight to the build and the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}

if [ "${QT_QPA_PLATFORM:-}" != offscreen ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorvel needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Start it from a desktop session (or set QT_QPA_PLATFORM=offscreen to run without a screen)." >&2
  exit 1
fi

if [ -n "$(bash "$root/scripts/install-deps.sh" --missing)" ]; then
  bash "$root/scripts/install-deps.sh"
fi
# Only the program is built here; scripts/build.sh builds everything.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quorvel
exec "$build/app/quorvel" "$@"
