#!/usr/bin/env bash
# Rewrites the kept statistics of the shipped examples, tests/fixtures/examples/<name>.csv, from
# the pinned runs listed in tests/fixtures/examples/runs.txt. The tests only compare against
# these files; run this when a change of the results is meant, and commit the new files with it.
#   tools/regen_fixtures.sh [BUILD_DIR]   (default build-test, configured as ./test does)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-test}
fixtures=tests/fixtures/examples
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRPLX2_SANITIZE=ON \
    -DRPLX2_WERROR=ON -DRPLX2_LIB_ASSERTIONS=ON >/dev/null
fi
cmake --build "$build" --target rplx2-sim
sim="$build/bin/rplx2-sim"

count=0
while read -r name example options; do
  case "$name" in "" | \#*) continue ;; esac
  # shellcheck disable=SC2086 # the options are words of their own
  if ! "$sim" --rectifiers data/rectifiers -o csv $options "data/examples/$example" \
      >"$fixtures/$name.csv.new"; then
    rm -f "$fixtures/$name.csv.new"
    echo "regen: $name failed" >&2
    exit 1
  fi
  mv "$fixtures/$name.csv.new" "$fixtures/$name.csv"
  count=$((count + 1))
done <"$fixtures/runs.txt"

# Files of runs no longer listed go, so the folder holds exactly what the list names.
for f in "$fixtures"/*.csv; do
  [ -e "$f" ] || continue
  grep -q "^$(basename "$f" .csv) " "$fixtures/runs.txt" || { rm -f "$f"; echo "regen: removed $f" >&2; }
done
echo "regen: wrote $count fixtures to $fixtures" >&2
