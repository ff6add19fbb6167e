#!/usr/bin/env bash
# The flood benchmark, three rounds. A round prints the load average, then runs each TCP
# scenario against Zembrik and right after against the bare accept-and-log loop of bench/accept
# (A, B, A, B, ...), so both meet the same moment of a shared machine; then Zembrik's datagram
# scenarios, the port held by sixteen connections, and a long run for memory growth. Zembrik's
# window is shown (drawn on the offscreen platform). summarize.awk turns the output into medians
# and ranges.
#
#   bench/flood/run.sh BUILD_DIR [N] | tee flood.txt; awk -f bench/flood/summarize.awk flood.txt
#
# BUILD_DIR is a build of the project (a Release build gives the meaningful figures).
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR [N]}
count=${2:-10000}
flood() {
    "$build/bench/flood/flood_bench" --build "$build" "$@"
}

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for concurrency in 1 50; do
        for mode in tcp tcp-data; do
            for target in zembrik bare; do
                flood --target "$target" --mode "$mode" --concurrency "$concurrency" --count "$count"
            done
        done
    done
    flood --mode udp --count "$count"
    for burst in 2000 10000; do
        flood --mode udp-burst --count "$burst"
    done
    flood --mode blind --count 5
    flood --mode tcp --concurrency 50 --count 40000
done
