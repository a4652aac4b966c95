#!/usr/bin/env bash
# Installs a build into a temporary prefix, checks the layout and the desktop files with the
# desktop's own validators, then moves the tree and runs the installed programs from there.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR VERSION APP_ID
set -euo pipefail
Cmake=$1 Build=$2 Source=$3 Version=$4 App=$5
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$Cmake" --install "$Build" --prefix "$Work/first" >/dev/null
P=$Work/first

# bin/ holds the two programs and nothing else (no data folders, no README).
Bin=$(cd "$P/bin" && ls -A | tr '\n' ' ')
[ "$Bin" = "rplx2 rplx2-sim " ] || Fail "bin/ holds: $Bin"

# Every shipped file is in share/rplx2, byte for byte; the folder's README goes to the docs.
for Dir in rectifiers examples help/html; do
    (cd "$Source/data/$Dir" && find . -type f ! -name README.md | sort) > "$Work/want"
    (cd "$P/share/rplx2/$Dir" && find . -type f | sort) > "$Work/have"
    diff -u "$Work/want" "$Work/have" || Fail "share/rplx2/$Dir differs from data/$Dir"
    while read -r F; do
        cmp -s "$Source/data/$Dir/$F" "$P/share/rplx2/$Dir/$F" || Fail "$Dir/$F changed"
    done < "$Work/want"
done
for F in share/doc/rplx2/README.md share/doc/rplx2/LICENSE share/doc/rplx2/copyright \
         share/doc/rplx2/rectifiers.md share/bash-completion/completions/rplx2 \
         share/bash-completion/completions/rplx2-sim "share/icons/hicolor/scalable/apps/$App.svg"; do
    [ -f "$P/$F" ] || Fail "missing $F"
done
# Manual pages and the Debian changelog go compressed, and hold their sources' text.
for F in man/rplx2.1:share/man/man1/rplx2.1.gz man/rplx2-sim.1:share/man/man1/rplx2-sim.1.gz \
         debian/changelog:share/doc/rplx2/changelog.Debian.gz; do
    gzip -cd "$P/${F#*:}" | cmp -s - "$Source/resources/${F%%:*}" || Fail "${F#*:} is not resources/${F%%:*}"
done
[ ! -e "$P/share/man/man1/rplx2.1" ] || Fail "an uncompressed manual page"

# The desktop entry, the design-file type and the software-centre data.
Desktop=$P/share/applications/$App.desktop
Mime=$P/share/mime/packages/$App.xml
Meta=$P/share/metainfo/$App.metainfo.xml
desktop-file-validate "$Desktop" || Fail "desktop-file-validate refused $Desktop"
grep -qx 'Exec=rplx2 %F' "$Desktop" || Fail "Exec line"
grep -qx 'MimeType=application/x-rplx2-design;' "$Desktop" || Fail "MimeType line"
grep -qx "Icon=$App" "$Desktop" || Fail "Icon line"
appstreamcli validate --no-net "$Meta" || Fail "appstreamcli refused $Meta"
grep -q "<release version=\"$Version\"" "$Meta" || Fail "no release $Version in $Meta"
xmllint --noout "$Mime" || Fail "xmllint refused $Mime"
grep -q 'type="application/x-rplx2-design"' "$Mime" || Fail "MIME type name"

# The compiled MIME database knows a design by its first bytes, whatever the file is called.
if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    mkdir -p "$Work/xdg/mime/packages"
    cp "$Mime" "$Work/xdg/mime/packages/"
    update-mime-database "$Work/xdg/mime" 2>/dev/null
    cp "$Source/data/examples/default.rpx" "$Work/renamed.dat"
    cp "$Source/data/examples/default.rpx" "$Work/named.rpx"
    printf 'plain text\n' > "$Work/text.rpx.txt"
    Type() {
        XDG_DATA_HOME=$Work/xdg XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$1" |
            sed -n 's/^ *standard::content-type: //p'
    }
    [ "$(Type "$Work/renamed.dat")" = application/x-rplx2-design ] ||
        Fail "a design without its extension is $(Type "$Work/renamed.dat")"
    [ "$(Type "$Work/named.rpx")" = application/x-rplx2-design ] || Fail "*.rpx glob"
    [ "$(Type "$Work/text.rpx.txt")" != application/x-rplx2-design ] || Fail "text taken as design"
fi

# Moved elsewhere, the programs still find their data relative to themselves; the designer
# answers --version and --help without any display.
mv "$Work/first" "$Work/moved"
P=$Work/moved
export APPDATA=$Work/appdata
NoDisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
Out=$("${NoDisplay[@]}" "$P/bin/rplx2" --version) || Fail "rplx2 --version exited $?"
[ "$Out" = "rplx2 $Version" ] || Fail "rplx2 --version printed: $Out"
Out=$("${NoDisplay[@]}" "$P/bin/rplx2" --help) || Fail "rplx2 --help exited $?"
grep -q -- '--version' <<<"$Out" || Fail "rplx2 --help printed: $Out"
# Anything else without a display is told so, instead of the toolkit's abort.
Status=0
Out=$("${NoDisplay[@]}" "$P/bin/rplx2" "$P/share/rplx2/examples/default.rpx" 2>&1) || Status=$?
[ "$Status" = 1 ] && grep -q 'no display' <<<"$Out" || Fail "rplx2 without a display ($Status): $Out"

Out=$("$P/bin/rplx2-sim" "$P/share/rplx2/examples/default.rpx") || Fail "rplx2-sim exited $?"
grep -q '^V(C1) ' <<<"$Out" || Fail "rplx2-sim printed: $Out"
# The run used the library imported from the installed rectifiers.
[ -f "$APPDATA/rplx/rectifiers/1n4007.rect" ] || Fail "rectifiers not imported from share/rplx2"
cmp -s "$P/share/rplx2/examples/default.rpx" "$APPDATA/rplx/examples/default.rpx" ||
    Fail "examples not copied from share/rplx2"
echo "installed layout, desktop files and relocated programs: ok"
