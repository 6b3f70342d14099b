#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan (or
# $QUORVEL_ASAN_BUILD_DIR) and runs them. Any finding fails the test that caused it.
#
# Left out: the test programs that load libtorch (tests/platform/ml, tests/preparation/separation, and
# the export script's test, label torch). libtorch and the tcmalloc it is paired with are
# not built for the sanitizers, and the runtime's own allocations and thread pools trip them.
# Also left out: ContentViewEndToEnd, which seeks into the instrumental while the separation is
# still making it (under the sanitizers the separation falls behind the seek), and the package
# tests, which check what cpack and dpkg make of the normal build.
# The code is optimised lightly and carries line tables only: reports still name file and line,
# and the build takes far less time than with full debug information.
# Strict string checks stay off: libxkbcommon-x11 hands strndup unterminated, length-bounded text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${QUORVEL_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
# Every test program (screenshot programs too) but the libtorch ones, which are not run here (nor is anything else built that
# only they need).
targets=$(ninja -C "$build" -t targets all | awk -F: '{ print $1 }' |
  grep -E '^tests/[a-z_0-9/]+/(test|ui)_[a-z_0-9]+$' | grep -v -e '^tests/preparation/separation/' -e '^tests/platform/ml/' -e '_autogen' | sort -u)
# Test programs also run while building, to list their tests.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt}
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$jobs" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# The instrumental's pace judgement is checked against the play position in real time; several
# instrumented model runs side by side slow its model steps past what the test holds them for.
# The normal run covers it.
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900 -LE '^torch$' \
  -E '_NOT_BUILT$|^ContentViewEndToEnd\.|^app\.update\.|^AppModelWiring\.TheInstrumentalIsSaidToFallBehind'
