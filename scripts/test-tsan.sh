#!/usr/bin/env bash
# Builds the model and engine tests with ThreadSanitizer into ./build-tsan (or
# $QUORVEL_TSAN_BUILD_DIR), runs them and counts the sanitizer's reports; any report fails the run.
# Qt, libpulse and libtorch are not built for the sanitizer: tests/engine/tsan.supp names what of
# theirs it cannot see. The tests' own verdicts are printed but do not decide: under the sanitizer
# the separation model runs many times slower than the tests wait for. A developer's check, not run by
# scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${QUORVEL_JOBS:-$(nproc)}
flags="-fsanitize=thread -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build" --parallel "$jobs" --target test_model test_engine

logs=$(mktemp -d)
status=0
# Left out: the tests that run the program itself (ProgramExit). Started through QProcess, the
# program starts helper processes through QProcess in turn, whose children share its memory until
# they exec; the sanitizer cannot follow that and either ends the child or loses track of the
# parent's locks.
for run in "tests/engine/test_engine *" "tests/model/test_model -ProgramExit.*"; do
  read -r program filter <<<"$run"
  name=$(basename "$program")
  TSAN_OPTIONS="suppressions=$root/tests/engine/tsan.supp halt_on_error=0 log_path=$logs/$name" \
    "$build/$program" --gtest_filter="$filter" | grep -E '^\[  (PASSED|FAILED) ' || true
done
reports=$(cat "$logs"/* 2>/dev/null | grep -c 'WARNING: ThreadSanitizer' || true)
echo "ThreadSanitizer reports: $reports (logs in $logs)"
[ "$reports" -eq 0 ] || status=1
exit $status
