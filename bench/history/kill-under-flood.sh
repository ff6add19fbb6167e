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

for round in 1 2 3; do
    scratch=$(mktemp -d)
    mkdir -p "$scratch/config/zembrik" "$scratch/run" "$scratch/work"
    chmod 700 "$scratch/run"
    cat > "$scratch/config/zembrik/registry" <<REG
[software\\Zembrik 2.0\\Options]
"firstrun"="0"
"runminimized"="1"
"eventsfile"="$scratch/work/events.jsonl"
"historyfile"="$scratch/work/history.sqlite"

[software\\Zembrik 2.0\\Portlist\\port0]
"number"="$port"
"protocol"="tcp"
REG
    (cd "$scratch/work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run" TZ=UTC LC_ALL=C \
        "$build/src/app/zembrik" > "$scratch/out.txt" 2>&1) &
    for _ in $(seq 100); do
        grep -q "Ready using port $port tcp" "$scratch/work/zb2.log" 2>/dev/null && break
        sleep 0.1
    done
    pid=$(pgrep -n -f "^$build/src/app/zembrik$" || true)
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
