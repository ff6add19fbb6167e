#!/usr/bin/env bash
# What the headless program costs to run: each build's zembrik --headless starts in a scratch
# directory with six TCP ports (history off), and the script takes the time from the start to the
# first "Ready" line of its log, its resident memory and threads once all six ports are ready,
# and again after ATTACKS connections to the first port (each closed by the client at once, with
# a reset, so no local port waits) have all been logged. The builds take
# turns (A, B, A, B, ...), three rounds, so both meet the same moments of a shared machine; each
# line names the round, the load, the build and its figures.
#
#   bench/footprint.sh BUILD_DIR [BUILD_DIR...] [--attacks N]   (default 40,000)
set -euo pipefail

attacks=40000
builds=()
while (($#)); do
    case $1 in
    --attacks) attacks=$2; shift 2 ;;
    *) builds+=("$1"); shift ;;
    esac
done
((${#builds[@]})) || { echo "usage: footprint.sh BUILD_DIR [BUILD_DIR...] [--attacks N]" >&2; exit 2; }
source "$(dirname "$0")/headless-zembrik.sh"
base=${FOOTPRINT_PORT:-38610}
ports=($(seq "$base" $((base + 5))))

# Six TCP ports with the default reactions, no first-run dialog, no history.
footprint_settings() {
    {
        echo '[software\Zembrik 2.0\Options]'
        echo '"firstrun"="0"'
        echo '"history"="0"'
        local slot=0 port
        for port in "${ports[@]}"; do
            echo
            echo "[software\\Zembrik 2.0\\Portlist\\port$slot]"
            echo "\"number\"=\"$port\""
            echo '"protocol"="tcp"'
            slot=$((slot + 1))
        done
    } > "$scratch/config/zembrik/registry"
}

# Starts BUILD's program, waits (up to 20 s) until every port is ready; sets pid and ready_ms,
# the milliseconds from the start to the first "Ready" line.
footprint_start() {
    local build=$1
    ready_ms=$(cd "$scratch/work" && python3 - "$build/src/app/zembrik" "${#ports[@]}" <<'PY'
import os, subprocess, sys, time
program, port_count = sys.argv[1], int(sys.argv[2])
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
env.update(XDG_CONFIG_HOME=os.path.abspath("../config"), XDG_RUNTIME_DIR=os.path.abspath("../run"),
           TZ="UTC", LC_ALL="C")
start = time.monotonic()
child = subprocess.Popen([program, "--headless"], env=env, stdout=open("../out.txt", "w"),
                         stderr=subprocess.STDOUT, start_new_session=True)
first = None
while time.monotonic() - start < 20:
    try:
        text = open("zb2.log", errors="replace").read()
    except FileNotFoundError:
        text = ""
    if first is None and "Ready using port" in text:
        first = time.monotonic() - start
    if text.count("Ready using port") >= port_count:
        break
    time.sleep(0.002)
with open("../pid", "w") as f:
    f.write(str(child.pid))
print(-1 if first is None else round(first * 1000))
PY
)
    pid=$(cat "$scratch/pid")
}

# The program started last ends with the script, also when the script is stopped.
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null' EXIT

status_value() {
    awk -v name="$1:" '$1 == name { print $2 }' "/proc/$pid/status"
}

for round in 1 2 3; do
    for build in "${builds[@]}"; do
        zembrik_scratch
        footprint_settings
        footprint_start "$build"
        rss_start=$(status_value VmRSS)
        threads_start=$(status_value Threads)
        # Each connection is closed by the client at once, as a scanner's.
        python3 - "${ports[0]}" "$attacks" <<'PY'
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
for _ in range(count):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    try:
        s.connect(("127.0.0.1", port))
    except OSError:
        pass
    s.close()
PY
        for _ in $(seq 3000); do
            logged=$(grep -c "^.*Connection: .* on port ${ports[0]}" "$scratch/work/zb2.log" || true)
            ((logged >= attacks)) && break
            sleep 0.1
        done
        echo "round $round load $(cut -d' ' -f1-3 /proc/loadavg) build $build" \
            "ready_ms $ready_ms rss_start_kib $rss_start threads_start $threads_start" \
            "logged $logged rss_after_kib $(status_value VmRSS)" \
            "threads_after $(status_value Threads)"
        kill "$pid"
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
        rm -rf "$scratch"
    done
done
