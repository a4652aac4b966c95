#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for a bounded time
# over the shipped examples and rectifiers and the kept regression inputs. Exits non-zero when
# a target finds a crash, a hang or a leak; the input is left in build-fuzz/artifacts/.
# Without clang (or without its libFuzzer) it says so and exits 0.
#   RPLX2_FUZZ_SECONDS  seconds per target (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${RPLX2_FUZZ_SECONDS:-20}
build=build-fuzz

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang is not installed; fuzzing skipped" >&2
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz: clang has no libFuzzer here; fuzzing skipped" >&2
  exit 0
fi

# Every library the targets link is instrumented for coverage and the sanitizers.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DRPLX2_FUZZ=ON -DRPLX2_TESTS=OFF -DRPLX2_BENCH=OFF -DRPLX2_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null || exit 1
cmake --build "$build" --target fuzz_design_file fuzz_rect_file -j 2 || exit 1

artifacts="$build/artifacts"
mkdir -p "$artifacts"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
run() {
  local target=$1
  shift
  local work
  work=$(mktemp -d -p "$probe")
  echo "fuzz: $target for ${seconds}s" >&2
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$work" "$@" 2>"$build/$target.log"; then
    echo "fuzz: $target FAILED; see $build/$target.log and $artifacts/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
}
run fuzz_design_file data/examples tests/fixtures/fuzz/design
run fuzz_rect_file data/rectifiers tests/fixtures/fuzz/rect
exit $status
