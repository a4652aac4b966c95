#!/usr/bin/env bash
# Checks the Debian package that tools/package.sh built: lintian finds no error and no warning,
# even pedantically; the changelog names the package's version; both programs are hardened
# as the distribution's flags make them and load the distribution's shared libraries instead
# of carrying copies of them.
# Usage: check_package.sh PACKAGE_DIR SOURCE_DIR   (PACKAGE_DIR holds the one rplx2_*.deb)
set -euo pipefail
Debs=("$1"/rplx2_*.deb) Source=$2
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Fail() {
    echo "FAIL: $*" >&2
    exit 1
}
Deb=${Debs[0]}
[ -f "$Deb" ] || Fail "no package in $1"

echo "lintian -i -E --pedantic $(basename "$Deb")"
Status=0
lintian -i -E --pedantic --fail-on error,warning "$Deb" >"$Work/lintian" 2>&1 || Status=$?
cat "$Work/lintian"
if grep -E '^[EW]: ' "$Work/lintian" >&2; then
    Fail "lintian reports the errors and warnings above"
fi
# Without a tag, a failure is lintian's own: it could not read the package.
[ "$Status" = 0 ] || Fail "lintian exited $Status"

Version=$(dpkg-deb -f "$Deb" Version)
Logged=$(dpkg-parsechangelog -l "$Source/resources/debian/changelog" -S Version)
[ "$Version" = "$Logged" ] || Fail "the package is $Version, the changelog's last entry $Logged"
dpkg-deb -f "$Deb" Recommends | grep -qw qt6-wayland || Fail "no Recommends: qt6-wayland"

dpkg-deb -x "$Deb" "$Work/root"
for Program in rplx2 rplx2-sim; do
    Bin=$Work/root/usr/bin/$Program
    Dynamic=$(readelf -d "$Bin")
    Headers=$(readelf -lW "$Bin")
    Symbols=$(readelf --dyn-syms -W "$Bin")
    grep -q 'BIND_NOW' <<<"$Dynamic" || Fail "$Program: not linked with bind-now"
    grep -q 'GNU_RELRO' <<<"$Headers" || Fail "$Program: no read-only relocations"
    grep -q 'Flags:.*PIE' <<<"$Dynamic" || Fail "$Program: not position-independent"
    grep -q '__stack_chk_fail' <<<"$Symbols" || Fail "$Program: no stack protector"
    grep -qE '__[a-z]+_chk' <<<"$(grep -v __stack_chk <<<"$Symbols")" ||
        Fail "$Program: no fortified functions"
    for Lib in libpugixml libfftw3 libstdc++ libc; do
        grep -q "NEEDED.*\[$Lib\.so" <<<"$Dynamic" || Fail "$Program does not load the shared $Lib"
    done
done
echo "lintian, changelog, hardening and shared libraries of $(basename "$Deb"): ok"
