#!/usr/bin/env bash
# The bash completion of a program, as bash runs it on Tab: options from the program's own
# --help (every one of them), the words an option takes, and design files.
# Usage: check_completion.sh PROGRAM COMPLETION_FILE
set -uo pipefail
Program=$(realpath "$1") Completion=$(realpath "$2")
Name=$(basename "$Completion")
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Status=0
Fail() {
    echo "FAIL: $*" >&2
    Status=1
}
mkdir -p "$Work/designs/sub"
touch "$Work/designs/amp.rpx" "$Work/designs/amp.json" "$Work/designs/notes.txt"

# The sorted replies of the completion function for the words given, the last being the word
# under the cursor; bash splits "--format=c" at the "=" as it does on Tab.
Complete() {
    (cd "$Work/designs" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        bash --norc --noprofile -c '
            . "$1"; shift
            Function=$(complete -p "$(basename "$1")" | sed -E "s/.*-F ([^ ]+).*/\1/")
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            "$Function"
            ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$Completion" "$Program" "$@")
}
Expect() {
    local Want=$1
    shift
    local Got
    Got=$(Complete "$@" | tr '\n' ' ')
    [ "$Got" = "$Want" ] || Fail "$Name ${*@Q}: completed '$Got', not '$Want'"
}

# Every option --help lists is offered after a dash, and nothing else.
Options=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$Program" --help |
    grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | grep -oE -- '--?[A-Za-z][-A-Za-z]*' | sort -u |
    tr '\n' ' ')
[ -n "$Options" ] || Fail "$Program --help lists no options"
Expect "$Options" -
Expect "amp.rpx sub " ""
Expect "amp.rpx " am

case $Name in
rplx2-sim)
    Expect "--format " --for
    Expect "csv json table " --format ""
    Expect "high " -a h
    Expect "csv " --format = c
    Expect "4 5 6 7 8 " --leak ""
    Expect "400 " -f 4
    Expect "sub " --rectifiers ""
    Expect "amp.json amp.rpx notes.txt sub " --traces ""
    Expect "" --time ""
    Expect "" --sweep ""
    Expect "amp.json sub " --from-json ""
    Expect "amp.rpx sub " -t 100 ""
    ;;
rplx2)
    Expect "--version " --vers
    ;;
esac
[ "$Status" = 0 ] && echo "$Name completes $(wc -w <<<"$Options") options, their words and designs: ok"
exit $Status
