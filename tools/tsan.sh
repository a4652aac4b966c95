#!/usr/bin/env bash
# Builds the headless tests with ThreadSanitizer into build-tsan/ and runs the tests that
# simulate chains on several threads at once, the sweeps' worker pool among them. Extra
# arguments go to both test programs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRPLX2_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan --target test_cli test_core rplx2-sim
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The sweep's command-line tests run the ThreadSanitizer build of rplx2-sim with several jobs.
build-tsan/bin/test_cli --gtest_filter='*Threads*:SweepCli.*' "$@"
build-tsan/bin/test_core --gtest_filter='Sweep*' "$@"
