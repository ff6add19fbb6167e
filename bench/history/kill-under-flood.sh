#!/usr/bin/env bash
# What `kill -9` costs the history under a flood: Zembrik runs headless with its history and
# events file on, accept_client floods its TCP port with connections that close at once, and
# after SECONDS the program is killed with SIGKILL in the middle of the flood. Then, from the
# files it left: the attacks its log ("zb2.log") and events file hold, the rows of the history
# (and its integrity check), how many attacks the history lacks against the log, and how far (in
# whole seconds) the newest row kept was behind the events file's last attack. Three rounds; each prints the load first.
#
#   bench/history/kill-under-flood.sh BUILD_DIR [SECONDS] [CONCURRENCY]
set -euo pipefail

build=${1:?usage: kill-under-flood.sh BUILD_DIR [SECONDS] [CONCURRENCY]}
seconds=${2:-3}
concurrency=${3:-50}
port=${KILL_BENCH_PORT:-39871}
source "$(dirname "$0")/../headless-zembrik.sh"

for round in 1 2 3; do
    zembrik_scratch
    zembrik_settings "$port" "\"eventsfile\"=\"$scratch/work/events.jsonl\"" \
        "\"historyfile\"=\"$scratch/work/history.sqlite\""
    zembrik_start "$build" "$port"
    "$build/bench/accept/accept_client" --port "$port" --connections 1000000 \
        --concurrency "$concurrency" > /dev/null 2>&1 &
    client=$!
    sleep "$seconds"
    kill -9 "$pid"
    kill "$client" 2>/dev/null || true
    wait 2>/dev/null || true

    logged=$(grep -c "Connection: " "$scratch/work/zb2.log" || true)
    events=$(grep -c '"event":"connection"' "$scratch/work/events.jsonl" || true)
    rows=$(sqlite3 "$scratch/work/history.sqlite" "select count(*) from attacks")
    check=$(sqlite3 "$scratch/work/history.sqlite" "pragma integrity_check")
    last_row=$(sqlite3 "$scratch/work/history.sqlite" "select max(time_us) from attacks")
    last_event=$(grep '"event":"connection"' "$scratch/work/events.jsonl" | tail -1 |
        grep -o '"time":"[^"]*"' | cut -d'"' -f4)
    last_event_us=$(( $(date -u -d "$last_event" +%s) * 1000000 ))
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg) killed_after ${seconds}s" \
        "logged $logged events $events history_rows $rows lacking $((logged - rows))" \
        "newest_row_behind_events_s $(( (last_event_us - ${last_row:-0}) / 1000000 ))" \
        "integrity $check"
    rm -rf "$scratch"
done
