#!/usr/bin/env bash
# Fresh machine to a running player: installs the packages, builds, starts Quorvel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "$build/app/quorvel" "$@"
