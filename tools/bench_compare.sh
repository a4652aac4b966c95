#!/usr/bin/env bash
# Alternated comparison of two rplx2-bench builds: runs OLD, NEW, OLD, NEW, ... ROUNDS times
# each with the benchmarks FILTER selects, then prints per benchmark the median CPU time per
# run and per step (where the benchmark counts steps) of each build, and NEW / OLD.
#   tools/bench_compare.sh OLD/rplx2-bench NEW/rplx2-bench ['BM_(DefaultCircuit|ChokeInput)'] [ROUNDS]
# Alternating spreads the machine's changing load over both builds; run it on a quiet machine
# for figures worth quoting.
set -euo pipefail
Old=$1
New=$2
Filter=${3:-'BM_(DefaultCircuit|ChokeInput)/'}
Rounds=${4:-5}
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
for ((R = 1; R <= Rounds; ++R)); do
  for Which in old new; do
    if [ "$Which" = old ]; then Bin=$Old; else Bin=$New; fi
    "$Bin" --benchmark_filter="$Filter" --benchmark_repetitions=3 \
      --benchmark_format=json >"$Work/$Which-$R.json" 2>/dev/null
  done
done
python3 - "$Work" "$Rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
runs = {"old": {}, "new": {}}
for which in runs:
    for r in range(1, rounds + 1):
        with open(f"{work}/{which}-{r}.json") as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            name = b["run_name"]
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            cpu = b["cpu_time"] * scale
            steps = b.get("steps_per_run")
            runs[which].setdefault(name, []).append(
                (cpu, cpu / steps if steps else None, steps))
def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None
print(f"{'benchmark':40} {'old ms/run':>11} {'new ms/run':>11} {'new/old':>8} "
      f"{'old ns/step':>12} {'new ns/step':>12} {'new/old':>8}  steps old/new")
for name in runs["old"]:
    if name not in runs["new"]:
        continue
    o, n = runs["old"][name], runs["new"][name]
    orun, nrun = med([x[0] for x in o]), med([x[0] for x in n])
    ostep, nstep = med([x[1] for x in o]), med([x[1] for x in n])
    line = f"{name:40} {orun * 1e3:11.3f} {nrun * 1e3:11.3f} {nrun / orun:8.3f}"
    if ostep and nstep:
        line += (f" {ostep * 1e9:12.1f} {nstep * 1e9:12.1f} {nstep / ostep:8.3f}"
                 f"  {med([x[2] for x in o]):.0f}/{med([x[2] for x in n]):.0f}")
    print(line)
print(f"medians of {rounds} alternated rounds x 3 repetitions each")
PY
