#!/usr/bin/env bash
# Installs the Debian package with apt on a minimal root of this machine's distribution, made
# afresh with debootstrap, as a user would on a clean machine: the package's dependencies must
# bring everything the programs load. Then runs both programs there, as root and as a normal
# user. Needs root, chroot and the distribution's mirror; without them it says why and is
# skipped (exit 77).
# Usage: check_clean_root.sh PACKAGE_DIR SOURCE_DIR CACHE_DIR   (PACKAGE_DIR holds one rplx2_*.deb)
set -euo pipefail
Debs=("$1"/rplx2_*.deb) Source=$2 Cache=$3
Skip() {
    echo "SKIPPED: $*"
    exit 77
}
Fail() {
    echo "FAIL: $*" >&2
    exit 1
}
Deb=${Debs[0]}
[ -f "$Deb" ] || Fail "no package in $1"
if [ "$(id -u)" != 0 ]; then
    # As ./test installs packages: through sudo when it asks for no password.
    sudo -n true 2>/dev/null && exec sudo -n "$0" "$@"
    Skip "a clean root needs root (debootstrap and chroot), and sudo asks for a password"
fi
command -v debootstrap >/dev/null || Skip "debootstrap is not installed"
. /etc/os-release
case ${ID:-} in
debian) Mirror=http://deb.debian.org/debian ;;
ubuntu) Mirror=http://archive.ubuntu.com/ubuntu ;;
*) Skip "the machine runs ${ID:-an unknown system}, not Debian or Ubuntu" ;;
esac
Suite=${VERSION_CODENAME:-}
[ -n "$Suite" ] || Skip "no VERSION_CODENAME in /etc/os-release"
curl -fsI --max-time 20 "$Mirror/dists/$Suite/Release" >/dev/null ||
    Skip "the mirror $Mirror cannot be reached"

Work=$(mktemp -d)
Root=$Work/root
Mounted=()
Cleanup() {
    local M
    for M in "${Mounted[@]}"; do umount -l "$M" 2>/dev/null || true; done
    rm -rf --one-file-system "$Work"
}
trap Cleanup EXIT

# A container may forbid chroot; a root of one program tells before anything is fetched.
mkdir -p "$Work/probe/bin"
cp /bin/true "$Work/probe/bin/"
for Lib in $(ldd /bin/true | grep -o '/[^ ]*'); do cp --parents "$Lib" "$Work/probe/"; done
chroot "$Work/probe" /bin/true 2>/dev/null || Skip "chroot is not permitted here"

# The downloads are kept between runs; every root is made anew.
mkdir -p "$Cache/debootstrap" "$Cache/apt"
echo "debootstrap --variant=minbase $Suite $Mirror"
debootstrap --variant=minbase --cache-dir="$Cache/debootstrap" "$Suite" "$Root" "$Mirror" \
    >"$Work/debootstrap.log" 2>&1 || {
    tail -n 30 "$Work/debootstrap.log"
    # A container may refuse what a root needs (device nodes, mounts): the machine's limit,
    # not the package's.
    Skip "debootstrap could not make a root here"
}
mount -t proc proc "$Root/proc" && Mounted+=("$Root/proc")
cp /etc/resolv.conf "$Root/etc/resolv.conf"
In() { chroot "$Root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

cp "$Deb" "$Root/tmp/"
cp "$Cache"/apt/*.deb "$Root/var/cache/apt/archives/" 2>/dev/null || true
echo "apt-get install ./$(basename "$Deb")"
In apt-get update -qq >"$Work/apt.log" 2>&1 || { cat "$Work/apt.log"; Fail "apt-get update"; }
# As a user installs it: Depends and Recommends.
if ! In env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$Deb")" \
    >>"$Work/apt.log" 2>&1; then
    tail -n 40 "$Work/apt.log"
    Fail "apt-get install of the package"
fi
cp "$Root"/var/cache/apt/archives/*.deb "$Cache/apt/" 2>/dev/null || true
Missing=$(In sh -c 'ldd /usr/bin/rplx2 /usr/bin/rplx2-sim' | grep 'not found' || true)
[ -z "$Missing" ] || Fail "libraries not found: $Missing"
In dpkg-query -W -f='${Status}' qt6-wayland | grep -q "install ok installed" ||
    Fail "the recommended qt6-wayland was not installed"

# What a user tries first, as root and as a user of their own.
In useradd -m -s /bin/bash user
cp "$Source/tests/install/check_command_line.sh" "$Root/tmp/"
Version=$(dpkg-deb -f "$Deb" Version)
for Who in root user; do
    Home=/root
    [ "$Who" = user ] && Home=/home/user
    As() { chroot --userspec="$Who:$Who" "$Root" env -i PATH=/usr/bin:/bin HOME=$Home LANG=C.UTF-8 "$@"; }
    Out=$(As rplx2-sim --version) || Fail "$Who: rplx2-sim --version"
    [ "$Out" = "rplx2-sim ${Version%-*}" ] || Fail "$Who: rplx2-sim --version printed $Out"
    Out=$(As rplx2 --version) || Fail "$Who: rplx2 --version"
    [ "$Out" = "rplx2 ${Version%-*}" ] || Fail "$Who: rplx2 --version printed $Out"
    Out=$(As rplx2-sim -t 100 /usr/share/rplx2/examples/default.rpx 2>&1) ||
        Fail "$Who: rplx2-sim on the shipped default design: $Out"
    grep -q '^V(C1) ' <<<"$Out" || Fail "$Who: rplx2-sim printed: $Out"
    [ -f "$Root$Home/.local/share/rplx/rectifiers/1n4007.rect" ] ||
        Fail "$Who: the rectifiers were not imported into the home folder"
    # The designer on Qt's offscreen platform opens a design named on its command line.
    As bash /tmp/check_command_line.sh /usr/bin/rplx2 /usr/share/rplx2/examples/default.rpx ||
        Fail "$Who: the designer"
    # The installed completion completes from the installed program.
    Out=$(As bash -c '. /usr/share/bash-completion/completions/rplx2-sim
        COMP_WORDS=(rplx2-sim --for); COMP_CWORD=1; _rplx2_sim; echo "${COMPREPLY[*]}"')
    [ "$Out" = "--format" ] || Fail "$Who: the completion of --for gave: $Out"
    echo "$Who: rplx2 and rplx2-sim run: ok"
done
echo "installed on a clean $ID $Suite root: ok"
