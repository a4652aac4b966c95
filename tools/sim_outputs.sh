#!/usr/bin/env bash
# Writes the full-precision results of rplx2-sim for every shipped example at every accuracy
# and mains frequency, with and without soft start, plus a few leak settings, into OUTDIR:
# the JSON statistics (step count, warnings, end time) and every trace sample.
# Two folders written by two builds must be identical: diff -r OLD NEW.
#   tools/sim_outputs.sh build/bin/rplx2-sim /tmp/outputs-new [DESIGN.rpx ...]
set -euo pipefail
Sim=$(realpath "$1")
Out=$2
shift 2
cd "$(dirname "$0")/.."
Designs=("$@")
[ ${#Designs[@]} -gt 0 ] || Designs=(data/examples/*.rpx)
mkdir -p "$Out"
run() {
  local Name=$1
  shift
  local Rc=0
  "$Sim" --rectifiers data/rectifiers -o json --traces "$Out/$Name.csv" "$@" \
    >"$Out/$Name.json" 2>"$Out/$Name.err" || Rc=$?
  echo "$Rc" >"$Out/$Name.rc"
}
for D in "${Designs[@]}"; do
  B=$(basename "$D" .rpx)
  for A in 0 1 2; do
    for F in 50 60 400; do
      run "$B-a$A-f$F" -a "$A" -f "$F" "$D"
      run "$B-a$A-f$F-soft" -a "$A" -f "$F" --soft-start "$D"
    done
  done
  for K in 4 8; do
    run "$B-leak$K" --leak "$K" "$D"
  done
  run "$B-delay" -d 2 -t 200 "$D"
done
