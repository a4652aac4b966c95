#!/usr/bin/env bash
# --help, --version and -V answer on standard output without a display; an answer that cannot be
# written (a full disk) is an error with a message, not a silent success.
# Usage: check_answers.sh PROGRAM NAME VERSION
set -uo pipefail
Program=$1 Name=$2 Version=$3
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Status=0
Fail() {
    echo "FAIL: $*" >&2
    Status=1
}
NoDisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

for Option in --version -V; do
    Out=$("${NoDisplay[@]}" "$Program" $Option 2>"$Work/err")
    Code=$?
    [ "$Code" = 0 ] || Fail "$Name $Option exited $Code: $(cat "$Work/err")"
    [ "$Out" = "$Name $Version" ] || Fail "$Name $Option printed: $Out"
done
Out=$("${NoDisplay[@]}" "$Program" --help 2>"$Work/err")
Code=$?
[ "$Code" = 0 ] || Fail "$Name --help exited $Code: $(cat "$Work/err")"
for Word in --help --version -V; do
    grep -q -- "$Word" <<<"$Out" || Fail "$Name --help does not name $Word"
done

Expected="$Name: Unable to write to standard output: No space left on device"
for Option in --version -V --help; do
    "${NoDisplay[@]}" "$Program" $Option >/dev/full 2>"$Work/err"
    Code=$?
    [ "$Code" = 2 ] || Fail "$Name $Option >/dev/full exited $Code"
    [ "$(cat "$Work/err")" = "$Expected" ] ||
        Fail "$Name $Option >/dev/full said: $(cat "$Work/err")"
done
[ "$Status" = 0 ] && echo "$Name answers --help, --version and -V and reports write errors: ok"
exit $Status
