#!/bin/sh
# Runs registry_bench of BUILD_DIR three times, each run once through every benchmark (the
# usual file is the reference for the large ones), and prints each benchmark's median and range
# of CPU and wall time with the machine's load. With a second registry_bench (for instance one
# built from an earlier commit), the two take turns: this, other, this, other, ...
set -eu
build=${1:?usage: run.sh BUILD_DIR [OTHER_REGISTRY_BENCH]}
other=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in 1 2 3; do
    for bench in "$build/bench/registry/registry_bench" $other; do
        name=$(echo "$bench" | tr '/' '_')
        echo "round $round, $bench, load $(cut -d' ' -f1-3 /proc/loadavg)"
        "$bench" --benchmark_min_time=0.01 --benchmark_format=json >"$out/$round$name.json"
    done
done
python3 - "$out" <<'PY'
import glob, json, statistics, sys
runs = {}
for path in sorted(glob.glob(sys.argv[1] + "/*.json")):
    program = json.load(open(path))["context"]["executable"]
    for b in json.load(open(path))["benchmarks"]:
        runs.setdefault((program, b["name"]), []).append((b["cpu_time"], b["real_time"]))
def spread(values):
    return f"{statistics.median(values):.2f} ms ({min(values):.2f} to {max(values):.2f})"
for (program, name), times in runs.items():
    print(f"{program} {name}: CPU {spread([t[0] for t in times])}, "
          f"wall {spread([t[1] for t in times])}, {len(times)} runs")
PY
