#!/usr/bin/env bash
# Builds the Debian package the way the distribution builds its own: a Release build with the
# distribution's compiler and linker flags (dpkg-buildflags with every hardening feature:
# fortify, stack protector, relro, bind-now), the distribution's shared libraries, no tests or
# benchmarks; then cpack. The build folder is kept, so a second run only builds what changed.
# Prints the path of the package.
# Usage: tools/package.sh [BUILD_DIR [COMPILER_LAUNCHER]]   (default build-pkg)
set -euo pipefail
Source=$(cd "$(dirname "$0")/.." && pwd)
Build=${1:-$Source/build-pkg}
Launcher=${2:-}
mkdir -p "$Build"
Build=$(cd "$Build" && pwd)

# dpkg-buildflags maps the source folder to "." in the debug information from the folder it
# runs in. The debug information goes anyway (cpack strips the programs), so -g is left out to
# keep the build short; Release's -O3 comes after -O2 on the compile line and wins, so the
# engine's numbers are the Release build's.
Flags() {
    (cd "$Source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1")
}
CxxFlags="$(Flags CPPFLAGS) $(Flags CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')"
LdFlags=$(Flags LDFLAGS)

# What only the tests and benchmarks need is never looked for: a package build works without
# it (the benchmarks are off unless asked for).
if ! cmake -S "$Source" -B "$Build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRPLX2_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DRPLX2_STATIC_LIBS=OFF -DRPLX2_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="$CxxFlags" -DCMAKE_EXE_LINKER_FLAGS="$LdFlags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$LdFlags" -DCMAKE_CXX_COMPILER_LAUNCHER="$Launcher" \
    >"$Build/configure.log" 2>&1; then
    cat "$Build/configure.log" >&2
    exit 1
fi
if ! cmake --build "$Build" >"$Build/build.log" 2>&1; then
    tail -n 60 "$Build/build.log" >&2
    exit 1
fi
rm -f "$Build"/rplx2_*.deb
if ! (cd "$Build" && cpack -G DEB) >"$Build/cpack.log" 2>&1; then
    cat "$Build/cpack.log" >&2
    exit 1
fi
Debs=("$Build"/rplx2_*.deb)
[ -f "${Debs[0]}" ] || { echo "package.sh: cpack wrote no rplx2_*.deb" >&2; exit 1; }
echo "${Debs[0]}"
