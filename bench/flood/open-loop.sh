#!/usr/bin/env bash
# The open-loop flood, three rounds: 20,000 connections with 0 and 4 bytes of data at
# concurrency 1 and 50, each against Zembrik, right after against the bare accept-and-log loop
# and, given a second build, against that build's Zembrik (A, B, C, A, B, C, ...); then 40,000
# connections at concurrency 50 against each Zembrik for memory growth. Zembrik's window is shown
# minimised (on the offscreen platform) and its events file is on; the journal is written when
# the machine has one. Each round first prints the load average.
#
#   bench/flood/open-loop.sh BUILD_DIR [REFERENCE_BUILD_DIR] | tee open.txt
#   awk -f bench/flood/summarize.awk open.txt
#
# As root the whole run moves into a network namespace of its own, with only a loopback
# interface, so the kernel's listen-queue counters count this benchmark alone and no other
# program on the machine meets its ports; the packet watcher then runs too.
set -uo pipefail

build=${1:?usage: open-loop.sh BUILD_DIR [REFERENCE_BUILD_DIR]}
reference=${2:-}
count=${FLOOD_COUNT:-20000}

source "$(dirname "$0")/own-namespace.sh" "$@"

flood() {
    "$build/bench/flood/flood_bench" --window minimized --sinks on "$@"
}
zembrik() {
    flood --build "$build" --target zembrik "$@"
    if [[ -n $reference ]]; then
        flood --build "$reference" --target zembrik --name zembrik-reference "$@"
    fi
}

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for concurrency in 1 50; do
        for mode in open open-data; do
            zembrik --mode "$mode" --concurrency "$concurrency" --count "$count"
            flood --build "$build" --target bare --mode "$mode" --concurrency "$concurrency" \
                --count "$count"
        done
    done
    zembrik --mode open --concurrency 50 --count 40000
done
