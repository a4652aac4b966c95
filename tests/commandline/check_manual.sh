#!/usr/bin/env bash
# The manual page documents every option that --help lists, and names the files the program
# reads and writes.
# Usage: check_manual.sh PROGRAM MANUAL_PAGE
set -uo pipefail
Program=$1 Page=$2
Status=0
Fail() {
    echo "FAIL: $*" >&2
    Status=1
}
# The page's words as a reader sees them: groff's escaped minus and font changes undone.
Text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$Page")
Options=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$Program" --help |
    grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | grep -oE -- '--?[A-Za-z][-A-Za-z]*' | sort -u)
[ -n "$Options" ] || Fail "$Program --help lists no options"
for Option in $Options; do
    grep -qE -- "(^|[^-A-Za-z])$Option([^-A-Za-z]|$)" <<<"$Text" ||
        Fail "$(basename "$Page") does not document $Option"
done
for Section in OPTIONS FILES; do
    grep -q "^\.SH $Section" "$Page" || Fail "$(basename "$Page") has no $Section section"
done
[ "$Status" = 0 ] && echo "$(basename "$Page") documents all of $(wc -w <<<"$Options") options: ok"
exit $Status
