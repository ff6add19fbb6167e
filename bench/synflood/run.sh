#!/usr/bin/env bash
# The stealth-probe benchmark's scenarios, interleaved with their references and repeated three
# times: each flood (plain, from many senders, fragmented, behind IPv6 extension headers) with
# stealthscans on, capturing in the program's process and then through the capture helper, and
# then off (the cost of the packet watcher), and the nmap scan of every port as a SYN scan and
# then as a connect scan (the listener's road).
#
#   bench/synflood/run.sh BUILD_DIR
#
# Needs root (raw packets, capture). BUILD_DIR is a build of the project (Release for figures).
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR}
bench() {
    "$build/bench/synflood/synflood_bench" --build "$build" "$@"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in 1 2 3; do
    for scenario in one many fragmented ipv6ext; do
        for count in 10000 100000; do
            bench --scenario "$scenario" --count "$count" --stealth on --capture process
            bench --scenario "$scenario" --count "$count" --stealth on --capture helper
            bench --scenario "$scenario" --count "$count" --stealth off
        done
    done
    bench --scenario nmap --scan S
    bench --scenario nmap --scan T
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
done
