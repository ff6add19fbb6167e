#!/usr/bin/env bash
# One event's JSON line, this build against another (built from another commit), taking turns
# three rounds (this, other, this, other, ...); prints the load average at each round's start,
# every run's CPU time per line, then per benchmark the median and range of each build.
#
#   bench/events/run.sh BUILD_DIR OTHER_EVENTS_BENCH
set -euo pipefail

this=${1:?usage: run.sh BUILD_DIR OTHER_EVENTS_BENCH}/bench/events/events_bench
other=${2:?usage: run.sh BUILD_DIR OTHER_EVENTS_BENCH}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for build in this other; do
        binary=$this
        [[ $build == other ]] && binary=$other
        # name,iterations,real_time,cpu_time,time_unit,...
        "$binary" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null |
            awk -F, -v build="$build" '/^"Json/ { gsub(/"/, "", $1); print build, $1, $4, $5 }' |
            tee -a "$results"
    done
done

echo "median (range) of CPU time per line:"
sort -k1,1 -k2,2 -k3,3g "$results" | awk '
    { key = $1 " " $2; times[key] = times[key] " " $3; unit[key] = $4 }
    END {
        for (key in times) {
            n = split(substr(times[key], 2), t, " ")
            printf "%s %s %s (%s to %s)\n", key, unit[key], t[int((n + 1) / 2)], t[1], t[n]
        }
    }' | sort
