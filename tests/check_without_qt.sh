#!/usr/bin/env bash
# Configures the tree with -DRPLX2_WITH_QT=OFF on a machine where Qt may as well be missing, and
# checks that core, rectifiers, the data folders, the headless programs, their tests and the
# simulation benchmarks are all still configured, and that nothing of them reaches for Qt.
# Then builds the headless simulator as a Release with warnings as errors (the optimiser's
# warnings appear only there), checks that no Qt library is on its link line and runs it.
# BUILD_DIR is kept, so a second run only checks that nothing changed.
# Usage: check_without_qt.sh CMAKE SOURCE_DIR BUILD_DIR [COMPILER_LAUNCHER]
set -euo pipefail
CMake=$1 Source=$2 Work=$3 Launcher=${4:-}

mkdir -p "$Work"
if ! "$CMake" -S "$Source" -B "$Work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRPLX2_WERROR=ON \
    -DRPLX2_WITH_QT=OFF -DRPLX2_BENCH=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_QCustomPlotQt6=ON -DCMAKE_CXX_COMPILER_LAUNCHER="$Launcher" \
    >"$Work/configure.log" 2>&1; then
  cat "$Work/configure.log"
  exit 1
fi

status=0
targets=$(ninja -C "$Work" -t targets all)
for t in rplx2core rplx2rectifiers rplx2datafolders rplx2-sim rplx2-mkexamples rplx2-rectgen \
    test_core test_rectifiers test_settings test_cli test_alloc rplx2-bench; do
  grep -q "^$t: " <<<"$targets" || { echo "no target $t without Qt"; status=1; }
done
for t in rplx2 rplx2ui rplx2registry test_ui test_registry rplx2-bench-chart; do
  grep -q "^$t: " <<<"$targets" && { echo "target $t needs Qt but is configured"; status=1; }
done
if grep -n -i -E 'qt6|qcustomplot' "$Work/compile_commands.json"; then
  echo "a compile line above names Qt"
  status=1
fi
# Headers are not on the compile lines; what they include is read here.
if (cd "$Source" && grep -n -E '^\s*#\s*include\s*[<"](Q[A-Za-z]+|qcustomplot\.h)[>"]' \
    core/*/* rectifiers/*.* rectifiers/tools/* cli/* settings/uDataFolders.* tests/core/* \
    tests/rectifiers/* tests/settings/* tests/cli/* tests/alloc/* tests/support/*); then
  echo "a file above is built without Qt but includes a Qt header"
  status=1
fi

if ! "$CMake" --build "$Work" --target rplx2-sim rplx2-data >"$Work/build.log" 2>&1; then
  tail -n 60 "$Work/build.log"
  exit 1
fi
Sim=$Work/bin/rplx2-sim
if ldd "$Sim" | grep -i -E 'qt|qcustomplot'; then
  echo "rplx2-sim links the libraries above"
  status=1
fi
# Linked as one static program where asked for and the configuration could, it leaves the
# loader nothing to map or bind at start; by default it takes the distribution's shared
# libraries, so their updates reach it.
if grep -q '^RPLX2_STATIC_LIBS:BOOL=ON' "$Work/CMakeCache.txt"; then
  if grep -q '^RPLX2_LINKS_STATIC_PIE:INTERNAL=1' "$Work/CMakeCache.txt" &&
      readelf -d "$Sim" | grep NEEDED; then
    echo "rplx2-sim loads the shared libraries above at start"
    status=1
  fi
else
  for lib in libpugixml libfftw3 libstdc++ libc; do
    readelf -d "$Sim" | grep -q "NEEDED.*\[$lib\.so" ||
      { echo "rplx2-sim does not load the shared $lib"; status=1; }
  done
fi
# A short run of a shipped example from the folders beside the program.
if ! Out=$("$Sim" --rectifiers "$Work/bin/rectifiers" -t 100 -o csv \
    "$Work/bin/examples/solid-state-bridge-crc.rpx" 2>&1); then
  echo "$Out"
  echo "rplx2-sim failed on a shipped example"
  status=1
elif [ "$(grep -c . <<<"$Out")" -lt 2 ]; then
  echo "$Out"
  echo "rplx2-sim printed no statistics"
  status=1
fi
exit $status
