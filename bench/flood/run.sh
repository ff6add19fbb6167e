#!/usr/bin/env bash
# The flood benchmark's scenarios, one line each: Zembrik with TCP connections (without and with
# a few bytes of data) at concurrency 1 and 50, the same at concurrency 1 with its window hidden
# in the tray, and with datagrams; then the bare accept-and-log loop of bench/accept under the
# same TCP floods as the reference.
#
#   bench/flood/run.sh BUILD_DIR [N]
#
# BUILD_DIR is a build of the project (a Release build gives the meaningful figures).
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR [N]}
count=${2:-10000}
flood() {
    "$build/bench/flood/flood_bench" --build "$build" --count "$count" "$@"
}

for concurrency in 1 50; do
    for mode in tcp tcp-data; do
        flood --target zembrik --mode "$mode" --concurrency "$concurrency"
    done
done
for mode in tcp tcp-data; do
    flood --target zembrik --mode "$mode" --window hidden
done
flood --target zembrik --mode udp
for concurrency in 1 50; do
    for mode in tcp tcp-data; do
        flood --target bare --mode "$mode" --concurrency "$concurrency"
    done
done
