#!/usr/bin/env bash
# The overload scenarios, three rounds, each scenario run against BUILD_DIR and then against
# REFERENCE_DIR (another build, e.g. of an earlier commit) back to back, so both meet the same
# moment of a shared machine: datagram bursts of 2,000 and 10,000 (what the log accounts for)
# and the port held by sixteen connections (how many of five later attacks are logged). Prints
# the load average before each round.
#
#   bench/flood/overload.sh BUILD_DIR REFERENCE_DIR
set -uo pipefail

build=${1:?usage: overload.sh BUILD_DIR REFERENCE_DIR}
reference=${2:?usage: overload.sh BUILD_DIR REFERENCE_DIR}
bench="$build/bench/flood/flood_bench"

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for scenario in "udp-burst 2000" "udp-burst 10000" "blind 5"; do
        set -- $scenario
        for target in "$build" "$reference"; do
            "$bench" --build "$target" --mode "$1" --count "$2"
        done
    done
done
