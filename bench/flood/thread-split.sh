#!/usr/bin/env bash
# Where Zembrik's processor time goes under an open-loop flood, three rounds. A round prints the
# load average, then floods Zembrik (0 bytes at concurrency 50) and, two seconds in, takes two
# seconds of it: each thread's user and system time from /proc, the attacks logged meanwhile,
# and (when perf is installed) the main thread's system calls. Right after, the same flood runs
# against the bare accept-and-log loop, whose CPU per 1,000 attacks is the reference (A, B, A,
# B, ...). Lines:
#
#   thread main|other N cpu_s_per_1000 X system_s_per_1000 Y   (others busiest first)
#   main_calls_per_attack write W accept4 A close C recvfrom R prlimit64 P poll L recvmsg M
#                         epoll_ctl E epoll_wait V
#   target bare ... cpu_s_per_1000 X ...                          (flood_bench's own line)
#
#   bench/flood/thread-split.sh BUILD_DIR | tee split.txt
#
# As root the whole run moves into a network namespace of its own, as open-loop.sh does.
set -uo pipefail

build=${1:?usage: thread-split.sh BUILD_DIR}
count=${FLOOD_COUNT:-80000}

source "$(dirname "$0")/own-namespace.sh" "$@"

flood() {
    "$build/bench/flood/flood_bench" --build "$build" --window minimized --sinks on \
        --mode open --concurrency 50 --count "$count" "$@"
}

# "tid user system" in clock ticks for every thread of the process.
thread_times() {
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(cut -d' ' -f14,15 "$task/stat")"
    done
}

attacks_logged() {
    grep -c "Connection: " "/proc/$1/cwd/zb2.log"
}

sample_zembrik() {
    flood --target zembrik >/dev/null &
    local bench=$!
    local pid=
    for _ in $(seq 100); do
        # The flood runs in a subshell, which starts flood_bench, which starts Zembrik.
        pid=$(pgrep -x zembrik -P "$(pgrep -d, -P "$bench"),$bench") && break
        sleep 0.1
    done
    sleep 2
    local calls
    calls=$(mktemp)
    if command -v perf >/dev/null; then
        perf stat -x, -t "$pid" -o "$calls" \
            -e syscalls:sys_enter_write,syscalls:sys_enter_accept4,syscalls:sys_enter_close \
            -e syscalls:sys_enter_recvfrom,syscalls:sys_enter_prlimit64,syscalls:sys_enter_poll \
            -e syscalls:sys_enter_recvmsg,syscalls:sys_enter_epoll_ctl,syscalls:sys_enter_epoll_wait \
            -- sleep 2 >/dev/null 2>&1 &
    fi
    local before after attacksBefore attacksAfter
    attacksBefore=$(attacks_logged "$pid")
    before=$(thread_times "$pid")
    sleep 2
    after=$(thread_times "$pid")
    attacksAfter=$(attacks_logged "$pid")
    wait %2 2>/dev/null
    local attacks=$((attacksAfter - attacksBefore))
    join <(sort <<<"$before") <(sort <<<"$after") |
        awk -v main="$pid" -v attacks="$attacks" -v tick="$(getconf CLK_TCK)" '{
            user = ($4 - $2) / tick; kernel = ($5 - $3) / tick
            if (user + kernel == 0) next
            printf "%s %.4f %.4f\n", ($1 == main ? "main" : "other"),
                   (user + kernel) * 1000 / attacks, kernel * 1000 / attacks
        }' | sort -k1,1 -k2,2nr |
        awk '{ n = ($1 == "main") ? "" : " " ++others
               print "thread " $1 n " cpu_s_per_1000 " $2 " system_s_per_1000 " $3 }'
    if [[ -s $calls ]]; then
        awk -F, -v attacks="$attacks" '/sys_enter_/ {
                sub(/.*sys_enter_/, "", $3); line = line " " $3 " " sprintf("%.2f", $1 / attacks)
            } END { print "main_calls_per_attack" line }' "$calls"
    fi
    rm -f "$calls"
    wait "$bench"
}

for round in 1 2 3; do
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg)"
    sample_zembrik
    flood --target bare
done
