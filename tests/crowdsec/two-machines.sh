#!/usr/bin/env bash
# Two machines, one Local API: machines A and B are network namespaces, each running Zembrik and
# a CrowdSec agent that reads its events file; B also serves the Local API both agents report
# to. An attacker in a third namespace first sends packets to A that name a victim as their
# sender (SYN, FIN and NULL segments and UDP datagrams, made with hping3 where it is installed):
# they are reported and alerted on, but neither A's ports are shut nor is the victim banned. Then
# the attacker connects to a port Zembrik watches on A; a bouncer on B must be told to ban the
# attacker. Prints the time from the attack to that decision.
# Usage: two-machines.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
. "$source_dir/tests/crowdsec/crowdsec-env.sh"
. "$source_dir/tests/support/namespaces.sh"
cs_require
[ "$(id -u)" -eq 0 ] || { echo "SKIP: network namespaces need root" >&2; exit 77; }

run=$(mktemp -d)
suffix=$$
nsA=zb-a-$suffix nsB=zb-b-$suffix nsX=zb-x-$suffix
cleanup() {
    cs_cleanup
    ns_delete
    rm -rf "$run"
}
trap cleanup EXIT
ns_add "$nsA" "$nsB" "$nsX"
# A to B on 192.0.2.0/30, attacker X to A on 198.51.100.0/30 (documentation ranges, routed
# nowhere outside the namespaces).
ns_link "$nsA" "a2b$suffix" 192.0.2.1/30 "$nsB" "b2a$suffix" 192.0.2.2/30
ns_link "$nsA" "a2x$suffix" 198.51.100.1/30 "$nsX" "x2a$suffix" 198.51.100.2/30

lapiPort=8080
lapi=http://192.0.2.2:$lapiPort
trapPort=2323
watched=("$trapPort" 2324 2325 5353/udp 5354/udp 5355/udp)
attacker=198.51.100.2
# The victim whose address the forged packets carry; A sends its answers towards the attacker's
# side, as a default route would.
victim=203.0.113.77
ip -n "$nsA" route add 203.0.113.0/24 via "$attacker"
# Capturing probes needs CAP_NET_RAW, which root has.
cs_stealth=1

# One Zembrik and one agent per machine; B's agent also serves the Local API.
for machine in a b; do
    mkdir -p "$run/$machine/run" "$run/$machine/config"
    chmod 700 "$run/$machine/run"
    : >"$run/$machine/events.json"
    cs_zembrik_settings "${watched[@]}" >"$run/$machine/registry"
    # Names for every address a look-up may ask about, so none leaves the namespace.
    printf '%s attacker.example\n%s victim.example\n192.0.2.1 machine-a.example\n192.0.2.2 machine-b.example\n' \
        "$attacker" "$victim" >"$run/$machine/hosts"
done
cs_configure "$run/b/crowdsec" "$lapi" "192.0.2.2:$lapiPort" "$run/b/events.json" "$source_dir/contrib/crowdsec"
cs_configure "$run/a/crowdsec" "$lapi" "" "$run/a/events.json" "$source_dir/contrib/crowdsec"
cscli -c "$run/b/crowdsec/config.yaml" machines add machine-b --password "machine-b-$suffix-secret" \
    -f "$run/b/crowdsec/local_api_credentials.yaml" --url "$lapi" >/dev/null 2>&1
cscli -c "$run/b/crowdsec/config.yaml" machines add machine-a --password "machine-a-$suffix-secret" \
    -f "$run/a/crowdsec/local_api_credentials.yaml" --url "$lapi" >/dev/null 2>&1
bouncerKey=bouncer-$suffix-0123456789abcdef
cscli -c "$run/b/crowdsec/config.yaml" bouncers add firewall-b --key "$bouncerKey" >/dev/null 2>&1

ip netns exec "$nsB" crowdsec -c "$run/b/crowdsec/config.yaml" >"$run/b/crowdsec.log" 2>&1 &
cs_pids+=($!)
cs_wait_for "$run/b/crowdsec.log" "Starting processing data" 60 || { cat "$run/b/crowdsec.log"; exit 1; }
ip netns exec "$nsA" crowdsec -c "$run/a/crowdsec/config.yaml" -no-api >"$run/a/crowdsec.log" 2>&1 &
cs_pids+=($!)
cs_wait_for "$run/a/crowdsec.log" "Starting processing data" 60 || { cat "$run/a/crowdsec.log"; exit 1; }

for machine in a b; do
    ns=$nsA
    [ "$machine" = b ] && ns=$nsB
    cs_start_zembrik "$build" "$ns" "$run/$machine" "Ready using port 5355 udp" || exit 1
done

# The bouncer on B knows nothing of the attacker yet.
decisions() {
    ip netns exec "$nsB" curl -s --max-time 2 -H "X-Api-Key: $bouncerKey" "$lapi/v1/decisions?ip=${1:-$attacker}"
}
[ "$(decisions)" = null ] || { echo "FAIL: a decision before any attack: $(decisions)" >&2; exit 1; }

# Forged packets at A, in the victim's name, on every watched port: SYN, FIN and NULL segments
# and datagrams, until A has reported a probe and a datagram of the victim (its packet watcher
# starts a moment after its listeners).
forge() {
    ns_forge "$nsX" "$victim" 198.51.100.1 "${watched[@]}"
}
if command -v hping3 >/dev/null; then
    forgedStart=$(date +%s%N)
    for ((round = 0; round < 20; round++)); do
        forge
        if grep -q "\"event\":\"probe\".*\"src_addr\":\"$victim\"" "$run/a/events.json" &&
            grep -q "\"event\":\"datagram\".*\"src_addr\":\"$victim\"" "$run/a/events.json"; then
            break
        fi
        sleep 0.5
    done
    grep -q "\"event\":\"probe\".*\"src_addr\":\"$victim\"" "$run/a/events.json" ||
        { echo "FAIL: A never reported the forged probes" >&2; cat "$run/a/zb2.log" >&2; exit 1; }
    # Every forged packet's event says its sender is unverified.
    if grep "\"src_addr\":\"$victim\"" "$run/a/events.json" | grep -v '"sender_proven":false'; then
        echo "FAIL: a forged sender was taken as proven" >&2
        exit 1
    fi
    # Once B's Local API holds the alert of the forged probes, their events have been judged.
    victimAlerted() {
        ip netns exec "$nsB" cscli -c "$run/b/crowdsec/config.yaml" alerts list -a -o json 2>/dev/null |
            grep -q "\"value\": *\"$victim\""
    }
    alerted=""
    cs_wait_until 60 victimAlerted && alerted=$(date +%s%N)
    if [ -z "$alerted" ]; then
        echo "FAIL: no alert on the forged probes within 60 s" >&2
        ip netns exec "$nsB" cscli -c "$run/b/crowdsec/config.yaml" alerts list -a -o json >&2 || true
        cat "$run/a/events.json" "$run/a/crowdsec.log" "$run/b/crowdsec.log" >&2
        exit 1
    fi
    echo "forged packets at A to their alert (no decision) seen from B: $(((alerted - forgedStart) / 1000000)) ms"
    [ "$(decisions "$victim")" = null ] ||
        { echo "FAIL: the victim of forged packets was banned: $(decisions "$victim")" >&2; exit 1; }
    if grep -q "Possible PortScan Detected." "$run/a/zb2.log"; then
        echo "FAIL: forged packets shut A's ports" >&2
        cat "$run/a/zb2.log" >&2
        exit 1
    fi
else
    echo "hping3 is not installed: no forged packets sent"
fi

attackStart=$(date +%s%N)
ip netns exec "$nsX" bash -c "exec 3<>/dev/tcp/198.51.100.1/$trapPort; printf 'hello\r\n' >&3; exec 3>&-"
# Keeps the decision in answer.
decided() {
    answer=$(decisions)
    [ "$answer" != null ] && [ -n "$answer" ]
}
seen=""
cs_wait_until 60 decided && seen=$(date +%s%N)
if [ -z "$seen" ]; then
    echo "FAIL: no decision seen from B within 60 s" >&2
    cat "$run/a/zb2.log" "$run/a/events.json" "$run/a/crowdsec.log" "$run/b/crowdsec.log" >&2
    exit 1
fi
echo "attack on A to decision seen from B: $(((seen - attackStart) / 1000000)) ms"
echo "decision: $answer"
grep -q '"scenario":"zembrik/trap-hit"' <<<"$answer" || { echo "FAIL: wrong scenario" >&2; exit 1; }
grep -q '"type":"ban"' <<<"$answer" || { echo "FAIL: not a ban" >&2; exit 1; }
grep -q "\"value\":\"$attacker\"" <<<"$answer" || { echo "FAIL: wrong address" >&2; exit 1; }
# Machine B saw no attack itself: the decision came through the shared Local API.
if grep -q '"event":"connection"' "$run/b/events.json"; then
    echo "FAIL: B was attacked too" >&2
    exit 1
fi
echo "PASS"
