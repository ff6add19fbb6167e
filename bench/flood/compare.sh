#!/usr/bin/env bash
# Two builds of Zembrik under the same floods: each scenario runs against the reference build and
# right after against the build under test (A, B, A, B, ...), three rounds, so both meet the same
# moments of a shared machine. Both are driven by the second build's flood_bench. Lines name the
# build by its label instead of "zembrik"; summarize.awk gives medians and ranges per label.
#
#   bench/flood/compare.sh OLD_BUILD NEW_BUILD [N] | tee compare.txt
#   awk -f bench/flood/summarize.awk compare.txt
set -uo pipefail

old=${1:?usage: compare.sh OLD_BUILD NEW_BUILD [N]}
new=${2:?usage: compare.sh OLD_BUILD NEW_BUILD [N]}
count=${3:-10000}
flood() {
    local label=$1 build=$2
    shift 2
    "$new/bench/flood/flood_bench" --build "$build" --target zembrik "$@" |
        sed "s/^target zembrik/target $label/"
}

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for concurrency in 1 50; do
        for mode in tcp tcp-data; do
            flood old "$old" --mode "$mode" --concurrency "$concurrency" --count "$count"
            flood new "$new" --mode "$mode" --concurrency "$concurrency" --count "$count"
        done
    done
    flood old "$old" --mode udp --count "$((count / 5))"
    flood new "$new" --mode udp --count "$((count / 5))"
done
