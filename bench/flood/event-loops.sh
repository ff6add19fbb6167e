#!/usr/bin/env bash
# Qt's own event loop against GLib's under an open-loop flood: three rounds of 20,000
# connections at concurrency 50, with 0 and 4 bytes, against Zembrik on Qt's own loop
# (QT_NO_GLIB=1), right after against the same build as it starts (GLib's loop), and right after
# against the bare accept-and-log loop (A, B, C, A, B, C, ...). Window minimised, events file on.
# Each round first prints the load average.
#
#   bench/flood/event-loops.sh BUILD_DIR | tee loops.txt
#   awk -f bench/flood/summarize.awk loops.txt
#
# As root the whole run moves into a network namespace of its own, as open-loop.sh does.
set -uo pipefail

build=${1:?usage: event-loops.sh BUILD_DIR}
count=${FLOOD_COUNT:-20000}

source "$(dirname "$0")/own-namespace.sh" "$@"

source "$(dirname "$0")/minimized-c50.sh"

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    for mode in open open-data; do
        QT_NO_GLIB=1 flood --target zembrik --name zembrik-qt-loop --mode "$mode"
        flood --target zembrik --name zembrik-glib-loop --mode "$mode"
        flood --target bare --mode "$mode"
    done
done
