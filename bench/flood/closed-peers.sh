#!/usr/bin/env bash
# Descriptors held for connections whose peers have left: Zembrik runs headless with a TCP port
# and a hosts file that answers every reverse look-up of 127.0.0.1 after LOOKUP_MS (ZEMBRIK_HOSTS),
# and a client opens RATE connections a second for SECONDS, each closed at once by its peer.
# Every 100 ms the program's open descriptors and the port's sockets in CLOSE-WAIT are sampled;
# each round prints their peaks, then the attacks logged. Three rounds, each with the load first.
#
#   bench/flood/closed-peers.sh BUILD_DIR [RATE] [SECONDS] [LOOKUP_MS]
set -euo pipefail

build=${1:?usage: closed-peers.sh BUILD_DIR [RATE] [SECONDS] [LOOKUP_MS]}
rate=${2:-300}
seconds=${3:-20}
lookup=${4:-5000}
port=${CLOSED_PEERS_PORT:-39872}
source "$(dirname "$0")/../headless-zembrik.sh"

for round in 1 2 3; do
    zembrik_scratch
    echo "127.0.0.1 slow.example $lookup" > "$scratch/hosts"
    zembrik_settings "$port" '"history"="0"'
    zembrik_start "$build" "$port" ZEMBRIK_HOSTS="$scratch/hosts"
    python3 - "$port" "$rate" "$seconds" <<'PY' &
import socket, sys, time
port, rate, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
start = time.monotonic()
sent = 0
while time.monotonic() - start < seconds:
    due = int((time.monotonic() - start) * rate)
    while sent < due:
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            pass
        s.close()
        sent += 1
    time.sleep(0.002)
print(f"sent {sent}", file=sys.stderr)
PY
    client=$!
    peak_fds=0
    peak_close_wait=0
    while kill -0 "$client" 2>/dev/null; do
        fds=$(ls "/proc/$pid/fd" | wc -l)
        close_wait=$(ss -Htan state close-wait "( sport = :$port )" | wc -l)
        ((fds > peak_fds)) && peak_fds=$fds
        ((close_wait > peak_close_wait)) && peak_close_wait=$close_wait
        sleep 0.1
    done
    sleep "$(( lookup / 1000 + 2 ))"
    logged=$(grep -c "Connection: " "$scratch/work/zb2.log" || true)
    echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg) rate $rate seconds $seconds" \
        "lookup_ms $lookup peak_descriptors $peak_fds peak_close_wait $peak_close_wait" \
        "logged $logged"
    kill "$pid"
    wait 2>/dev/null || true
    rm -rf "$scratch"
done
