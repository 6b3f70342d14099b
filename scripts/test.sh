#!/usr/bin/env bash
# Fresh machine to passing tests: installs the packages, builds, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
# The same tests once more under the sanitizers, after the normal run.
bash "$root/scripts/test-sanitizers.sh"
