#!/usr/bin/env bash
# Accept throughput on loopback: the server component against the bare epoll loop, each driven
# by the same client with N connections at concurrency 1 and 50. Prints connections per second,
# the component's share of the bare rate, and each server's peak RSS (from /usr/bin/time).
#
#   bench/accept/run.sh BUILD_DIR [N]
#
# BUILD_DIR is a build of the project (a Release build gives the meaningful figures).
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [N]}
connections=${2:-20000}
bench="$build/bench/accept"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one server for one client run; prints "rate peak_rss_kb".
measure() {
    local server=$1 concurrency=$2
    /usr/bin/time -f '%M' -o "$work/rss" "$bench/$server" --count "$connections" >"$work/port" &
    local pid=$!
    for _ in $(seq 100); do
        grep -q '^port ' "$work/port" 2>/dev/null && break
        sleep 0.05
    done
    local port
    port=$(awk '/^port /{print $2}' "$work/port")
    local rate
    rate=$("$bench/accept_client" --port "$port" --connections "$connections" \
        --concurrency "$concurrency" | awk '{print $NF}')
    wait "$pid"
    echo "$rate $(cat "$work/rss")"
}

printf '%-12s %12s %14s %8s %14s %14s\n' concurrency "bare conn/s" "component c/s" ratio \
    "bare RSS KiB" "comp. RSS KiB"
for concurrency in 1 50; do
    read -r bareRate bareRss < <(measure bare_accept_loop "$concurrency")
    read -r compRate compRss < <(measure component_accept_server "$concurrency")
    ratio=$(awk -v c="$compRate" -v b="$bareRate" 'BEGIN{printf "%.2f", c / b}')
    printf '%-12s %12s %14s %8s %14s %14s\n' "$concurrency" "$bareRate" "$compRate" "$ratio" \
        "$bareRss" "$compRss"
done
