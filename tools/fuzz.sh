#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for a bounded time
# over the shipped examples and rectifiers and the kept regression inputs: the design-file
# reader, the .rect reader, the JSON design reader (with a dictionary of its keys) and the sweep
# axis parser (with a dictionary of its targets and forms). Exits non-zero when
# a target finds a crash, a hang or a leak; the input is left in build-fuzz/artifacts/.
# What a run learns stays in build-fuzz/corpus/, so short runs build on each other.
# pugixml's own source (Debian's, checked against its published digest) is compiled with the
# same instrumentation, so the XML parser under the .rect reader is fuzzed too.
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

# Debian's source of the pugixml release bookworm ships.
pugixml_version=1.13
pugixml_sha256=5c5ad5d7caeb791420408042a7d88c2c6180781bf218feca259fd9d840a888e1
pugixml_url=https://deb.debian.org/debian/pool/main/p/pugixml/pugixml_${pugixml_version}.orig.tar.gz
pugixml_dir=$PWD/$build/pugixml-$pugixml_version
if [ ! -f "$pugixml_dir/src/pugixml.cpp" ]; then
  mkdir -p "$build"
  tarball="$probe/pugixml.tar.gz"
  echo "fuzz: fetching the pugixml $pugixml_version source" >&2
  if ! curl -fsSL --retry 3 -o "$tarball" "$pugixml_url"; then
    echo "fuzz: could not fetch $pugixml_url" >&2
    exit 1
  fi
  if ! echo "$pugixml_sha256  $tarball" | sha256sum -c --quiet -; then
    echo "fuzz: the pugixml source does not match its digest" >&2
    exit 1
  fi
  rm -rf "$pugixml_dir" && mkdir -p "$pugixml_dir"
  tar -xzf "$tarball" -C "$pugixml_dir" --strip-components=1 || exit 1
fi

# Every library the targets link, pugixml included, is instrumented for coverage and the
# sanitizers.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DRPLX2_FUZZ=ON -DRPLX2_TESTS=OFF -DRPLX2_BENCH=OFF -DRPLX2_SANITIZE=OFF \
  -DRPLX2_WITH_QT=OFF -DRPLX2_PUGIXML_SOURCE="$pugixml_dir" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null || exit 1
cmake --build "$build" --target fuzz_design_file fuzz_rect_file fuzz_json_design fuzz_sweep_axes \
  -j 2 || exit 1

artifacts="$build/artifacts"
mkdir -p "$artifacts"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
run() {
  local target=$1
  shift
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s" >&2
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$corpus" "$@" 2>"$build/$target.log"; then
    echo "fuzz: $target FAILED; see $build/$target.log and $artifacts/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
}
run fuzz_design_file data/examples tests/fixtures/fuzz/design
run fuzz_rect_file data/rectifiers tests/fixtures/fuzz/rect
run fuzz_json_design tests/fixtures/fuzz/json -dict=fuzz/json_design.dict
run fuzz_sweep_axes tests/fixtures/fuzz/sweep -dict=fuzz/sweep_axes.dict
exit $status
