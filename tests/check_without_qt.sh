#!/usr/bin/env bash
# Configures the tree with -DRPLX2_WITH_QT=OFF on a machine where Qt may as well be missing, and
# checks that core, rectifiers, the data folders, the headless programs, their tests and the
# simulation benchmarks are all still built, and that nothing of them reaches for Qt.
# Usage: check_without_qt.sh CMAKE SOURCE_DIR
set -euo pipefail
CMake=$1 Source=$2
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

if ! "$CMake" -S "$Source" -B "$Work" -G Ninja -DRPLX2_WITH_QT=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_QCustomPlotQt6=ON \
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
cd "$Source"
if grep -n -E '^\s*#\s*include\s*[<"](Q[A-Za-z]+|qcustomplot\.h)[>"]' \
    core/* rectifiers/*.* rectifiers/tools/* cli/* settings/uDataFolders.* tests/core/* \
    tests/rectifiers/* tests/settings/* tests/cli/* tests/alloc/* tests/support/*; then
  echo "a file above is built without Qt but includes a Qt header"
  status=1
fi
exit $status
