#!/usr/bin/env bash
# Zembrik against the reference pair (../shared/reference: the open-loop client `flood` and the
# bare accept-and-log loop `bare_accept`), measured as that pair's README says: headless, default
# settings plus an events file and a metrics folder, 4 bytes per connection, each server warmed
# up with 5,000 connections, then Zembrik and the bare loop taking turns, three rounds. Per run:
#
#   rate1   connections logged per second, 10,000 at C = 1 (from the flood's start to the last
#           connection's line in the log)
#   rate50  the same at C = 50
#   cpu     CPU seconds (all threads, from /proc/PID/stat) per 1,000 attacks over 20,000 at C = 50
#   max_ms  the slowest connect of those 20,000 (the client's lat_max_ms)
#   overflow  the kernel's listen-queue overflows during the run (TcpExtListenOverflows)
#   calls   system calls on the main thread per connection: strace -c on it alone over 2,000
#           connections at C = 10 (Zembrik's main thread is its GUI thread)
#   writes  write calls among those (on Zembrik's main thread these are eventfd writes, the event
#           loop's wake-ups; on the bare loop its log lines)
#
#   bench/flood/reference.sh BUILD_DIR REFERENCE_DIR | tee ref.txt
#
# REFERENCE_DIR holds the built pair (gcc -O2 -Wall -o flood flood.c, the same for
# bare_accept). As root the run moves into a network namespace of its own (own-namespace.sh).
set -uo pipefail

build=${1:?usage: reference.sh BUILD_DIR REFERENCE_DIR}
reference=${2:?usage: reference.sh BUILD_DIR REFERENCE_DIR}
build=$(cd "$build" && pwd)
reference=$(cd "$reference" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

source "$here/own-namespace.sh" "$@"
source "$here/../headless-zembrik.sh"

port=47321

# Waits (at most 60 s) until the log holds N lines matching the pattern.
wait_for_lines() {
    local log=$1 pattern=$2 count=$3
    for _ in $(seq 6000); do
        (($(grep -c -- "$pattern" "$log" 2>/dev/null || true) >= count)) && return 0
        sleep 0.01
    done
    echo "timed out waiting for $count lines in $log" >&2
    return 1
}

cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

listen_overflows() {
    awk '/^TcpExt:/ { if (!n) { for (i = 1; i <= NF; i++) name[i] = $i; n = 1 }
                      else for (i = 1; i <= NF; i++) if (name[i] == "ListenOverflows") print $i }' \
        /proc/net/netstat
}

now() {
    date +%s.%N
}

# One flood of N connections at concurrency C; prints the client's line.
flood() {
    "$reference/flood" -p "$port" -n "$1" -c "$2" -s 4 -T 120
}

# Runs a flood of N at C against the server whose log and pattern are given, waits until the
# log has grown by N lines, and sets seconds, cpu_s, client to what was seen.
measured_flood() {
    local pid=$1 log=$2 pattern=$3 n=$4 c=$5
    local before ticksBefore start
    before=$(grep -c -- "$pattern" "$log" 2>/dev/null || true)
    ticksBefore=$(cpu_ticks "$pid")
    start=$(now)
    client=$(flood "$n" "$c")
    wait_for_lines "$log" "$pattern" $((before + n))
    seconds=$(echo "$(now) - $start" | bc -l)
    cpu_s=$(echo "($(cpu_ticks "$pid") - $ticksBefore) / $(getconf CLK_TCK)" | bc -l)
}

# strace -c on the main thread alone over 2,000 connections at C = 10; prints the calls per
# connection and the write calls per connection.
main_thread_calls() {
    local pid=$1 log=$2 pattern=$3
    local out before
    out=$(mktemp)
    before=$(grep -c -- "$pattern" "$log" 2>/dev/null || true)
    strace -c -p "$pid" -o "$out" 2>/dev/null &
    local tracer=$!
    sleep 1  # attached
    flood 2000 10 >/dev/null
    wait_for_lines "$log" "$pattern" $((before + 2000))
    kill -INT "$tracer"
    wait "$tracer" 2>/dev/null
    # An eventfd is written with write(2) of 8 bytes; the main thread writes nothing else (the
    # log files have threads of their own), so every write is a wake-up.
    awk '/ total$/ { total = $4 } / write$/ { writes = $4 }
         END { printf "calls %.2f writes %.2f", total / 2000, writes / 2000 }' "$out"
    rm -f "$out"
}

run() {
    local target=$1 pid log pattern
    if [[ $target == zembrik ]]; then
        zembrik_scratch
        zembrik_settings "$port" "\"eventsfile\"=\"$scratch/events.jsonl\"" \
            "\"metricsdir\"=\"$scratch/metrics\""
        zembrik_start "$build" "$port"
        log=$scratch/work/zb2.log
        pattern="Connection: "
    else
        scratch=$(mktemp -d)
        log=$scratch/bare.log
        "$reference/bare_accept" -p "$port" -l "$log" -d 600 2>/dev/null &
        pid=$!
        for _ in $(seq 100); do
            ss -ltn "sport = :$port" | grep -q LISTEN && break
            sleep 0.05
        done
        pattern="attackalert"
    fi
    flood 5000 50 >/dev/null
    wait_for_lines "$log" "$pattern" 5000
    local line="target $target"
    measured_flood "$pid" "$log" "$pattern" 10000 1
    line+=" rate1 $(echo "10000 / $seconds" | bc -l | xargs printf %.0f)"
    measured_flood "$pid" "$log" "$pattern" 10000 50
    line+=" rate50 $(echo "10000 / $seconds" | bc -l | xargs printf %.0f)"
    local overflowsBefore
    overflowsBefore=$(listen_overflows)
    measured_flood "$pid" "$log" "$pattern" 20000 50
    line+=" cpu $(echo "$cpu_s / 20" | bc -l | xargs printf %.4f)"
    line+=" max_ms $(sed 's/.*lat_max_ms=\([0-9.]*\).*/\1/' <<<"$client")"
    line+=" overflow $(($(listen_overflows) - overflowsBefore))"
    line+=" $(main_thread_calls "$pid" "$log" "$pattern")"
    echo "$line"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -rf "$scratch"
}

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg) date $(date -u +%FT%TZ)"
    run zembrik
    run bare
done
