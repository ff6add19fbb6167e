#!/usr/bin/env bash
# The shipped fail2ban jails with a real fail2ban-server against a real Zembrik: Zembrik watches
# TCP and UDP ports in network namespace A; an attacker in namespace X sends SYN, FIN and NULL
# segments and UDP datagrams that name a victim as their sender (hping3), on every watched port.
# The jails that follow Zembrik's events file and its zb2.log must ban nobody for them; a real
# connection from the attacker must then be banned by both. Prints the time from the connection
# to each ban. (The journal jail reads the same lines with the same filter.)
# Usage: forged-senders.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
# The Zembrik settings, start and waiting of the CrowdSec checks serve here too.
. "$source_dir/tests/crowdsec/crowdsec-env.sh"
. "$source_dir/tests/support/namespaces.sh"
for tool in fail2ban-server fail2ban-client hping3 ip; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "SKIP: network namespaces and raw packets need root" >&2; exit 77; }

run=$(mktemp -d)
suffix=$$
nsA=zb-fa-$suffix nsX=zb-fx-$suffix
f2b=$run/fail2ban
cleanup() {
    fail2ban-client -c "$f2b" -s "$f2b/socket" stop >/dev/null 2>&1 || true
    cs_cleanup
    ns_delete
    rm -rf "$run"
}
trap cleanup EXIT
ns_add "$nsA" "$nsX"
ns_link "$nsA" "a2x$suffix" 198.51.100.1/30 "$nsX" "x2a$suffix" 198.51.100.2/30
attacker=198.51.100.2
victim=203.0.113.77
# A answers the victim towards the attacker's side, as a default route would.
ip -n "$nsA" route add 203.0.113.0/24 via "$attacker"
watched=(2323 2324 2325 5353/udp 5354/udp 5355/udp)

# A private fail2ban: Debian's configuration with only Zembrik's filters and jails, the events
# and log jails enabled on this run's files, and a ban action that only writes the address down.
mkdir -p "$run/zembrik/run" "$run/zembrik/config"
chmod 700 "$run/zembrik/run"
: >"$run/zembrik/events.json"
: >"$run/zembrik/zb2.log"
cp -r /etc/fail2ban "$f2b"
rm -f "$f2b"/jail.d/* "$f2b"/fail2ban.d/*
cp "$source_dir"/contrib/fail2ban/filter.d/*.conf "$f2b/filter.d/"
cp "$source_dir"/contrib/fail2ban/jail.d/*.conf "$f2b/jail.d/"
cat >"$f2b/action.d/zembrik-test.conf" <<ACTION
[Definition]
actionban = echo "<name> <ip>" >>$run/bans
actionunban =
ACTION
cat >"$f2b/fail2ban.local" <<LOCAL
[Definition]
logtarget = $run/fail2ban.log
socket = $f2b/socket
pidfile = $f2b/pid
dbfile = :memory:
LOCAL
cat >"$f2b/jail.local" <<LOCAL
[DEFAULT]
banaction_allports = zembrik-test

[zembrik-events]
enabled = true
logpath = $run/zembrik/events.json

[zembrik-log]
enabled = true
logpath = $run/zembrik/zb2.log
LOCAL
: >"$run/bans"
fail2ban-server -c "$f2b" -s "$f2b/socket" -p "$f2b/pid" -x -b >/dev/null 2>&1
for ((i = 0; i < 100; i++)); do
    fail2ban-client -c "$f2b" -s "$f2b/socket" ping >/dev/null 2>&1 && break
    sleep 0.1
done
fail2ban-client -c "$f2b" -s "$f2b/socket" status 2>&1 | grep -q "zembrik-events, zembrik-log" ||
    { echo "FAIL: fail2ban did not start both jails" >&2; cat "$run/fail2ban.log" >&2; exit 1; }

cs_stealth=1 cs_zembrik_settings "${watched[@]}" >"$run/zembrik/registry"
printf '%s attacker.example\n%s victim.example\n' "$attacker" "$victim" >"$run/zembrik/hosts"
cs_start_zembrik "$build" "$nsA" "$run/zembrik" "Ready using port 5355 udp" || exit 1

# Forged packets until A has reported the victim's probes of every kind and a datagram (the
# packet watcher starts a moment after the listeners).
forge() {
    ns_forge "$nsX" "$victim" 198.51.100.1 "${watched[@]}"
}
reported() {
    local kind
    for kind in "Half-open scan: victim.example ($victim)" "FIN scan: victim.example ($victim)" \
        "NULL scan: victim.example ($victim)" "UDP from address victim.example ($victim)"; do
        grep -qF "$kind" "$run/zembrik/zb2.log" || return 1
    done
}
for ((round = 0; round < 40; round++)); do
    reported && break
    forge
    sleep 0.5
done
reported || { echo "FAIL: Zembrik did not report every forged kind" >&2; cat "$run/zembrik/zb2.log" >&2; exit 1; }
forge  # once more, now that everything is watched
if grep -q "Possible PortScan Detected." "$run/zembrik/zb2.log"; then
    echo "FAIL: forged packets shut the ports" >&2
    exit 1
fi

# A real connection: both jails ban the attacker. The events file's line follows the log's, so
# once both are banned every forged line before them has been read too.
attackStart=$(date +%s%N)
ip netns exec "$nsX" bash -c "exec 3<>/dev/tcp/198.51.100.1/2323; exec 3>&-"
for ((i = 0; i < 300; i++)); do
    [ "$(grep -c " $attacker\$" "$run/bans")" -ge 2 ] && break
    sleep 0.1
done
banned=$(date +%s%N)
echo "bans:"
cat "$run/bans"
for jail in zembrik-events zembrik-log; do
    grep -qx "$jail $attacker" "$run/bans" ||
        { echo "FAIL: $jail did not ban the attacker" >&2; cat "$run/fail2ban.log" >&2; exit 1; }
done
echo "connection to both bans: $(((banned - attackStart) / 1000000)) ms"
if grep -q "$victim" "$run/bans"; then
    echo "FAIL: the victim of forged packets was banned" >&2
    exit 1
fi
echo "PASS"
