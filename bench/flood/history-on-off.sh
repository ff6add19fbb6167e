#!/usr/bin/env bash
# The attack history's cost under an open-loop flood: three rounds of 20,000 connections at
# concurrency 50, with 0 and 4 bytes, against Zembrik with its history on, right after with it
# off, and right after against the bare accept-and-log loop (A, B, C, A, B, C, ...). After each
# run with the history on, the rows of its file are counted ("history_rows"): every attack sent
# must be a row. Each round first prints the load average.
#
#   bench/flood/history-on-off.sh BUILD_DIR | tee history.txt
#   awk -f bench/flood/summarize.awk history.txt
#
# As root the whole run moves into a network namespace of its own, as open-loop.sh does.
set -uo pipefail

build=${1:?usage: history-on-off.sh BUILD_DIR}
count=${FLOOD_COUNT:-20000}

source "$(dirname "$0")/own-namespace.sh" "$@"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

source "$(dirname "$0")/minimized-c50.sh"

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for mode in open open-data; do
        rm -f "$scratch"/history.sqlite*
        flood --target zembrik --name history-on --mode "$mode" --history "$scratch/history.sqlite"
        echo "history_rows $(sqlite3 "$scratch/history.sqlite" 'select count(*) from attacks')"
        flood --target zembrik --name history-off --mode "$mode" --history off
        flood --target bare --mode "$mode"
    done
done
