#!/usr/bin/env bash
# Starts the designer offscreen with a design named on its command line, as a file manager
# starts it, and waits until that design is open: opening adds it to the recent files, which
# the settings store writes at once.
# Usage: check_command_line.sh DESIGNER DESIGN
set -euo pipefail
Designer=$1 Design=$2
Work=$(mktemp -d)
Pid=
trap '[ -n "$Pid" ] && kill "$Pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$Work"' EXIT
mkdir -p "$Work/config/Corvane" "$Work/start"
# The first-run wizard has been seen.
printf '[General]\nWizardRun=1\n' > "$Work/config/Corvane/RPLX2.conf"
cp "$Design" "$Work/amp.rpx"

# Named relative to the folder the program starts in.
cd "$Work/start"
XDG_CONFIG_HOME=$Work/config APPDATA=$Work/appdata QT_QPA_PLATFORM=offscreen \
    "$Designer" ../amp.rpx > "$Work/out" 2>&1 &
Pid=$!
for _ in $(seq 1 600); do
    if grep -qx "RecentFile0=$Work/amp.rpx" "$Work/config/Corvane/RPLX2.conf"; then
        echo "opened $Work/amp.rpx from the command line: ok"
        exit 0
    fi
    kill -0 "$Pid" 2>/dev/null || { cat "$Work/out" >&2; echo "FAIL: the designer ended" >&2; exit 1; }
    sleep 0.1
done
cat "$Work/config/Corvane/RPLX2.conf" "$Work/out" >&2
echo "FAIL: the design named on the command line was not opened within 60 s" >&2
exit 1
