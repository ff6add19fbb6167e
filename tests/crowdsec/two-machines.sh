#!/usr/bin/env bash
# Two machines, one Local API: machines A and B are network namespaces, each running Zembrik and
# a CrowdSec agent that reads its events file; B also serves the Local API both agents report
# to. An attacker in a third namespace connects to a port Zembrik watches on A; a bouncer on B
# must then be told to ban the attacker. Prints the time from the attack to that decision.
# Usage: two-machines.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
. "$source_dir/tests/crowdsec/crowdsec-env.sh"
cs_require
[ "$(id -u)" -eq 0 ] || { echo "SKIP: network namespaces need root" >&2; exit 77; }

run=$(mktemp -d)
suffix=$$
nsA=zb-a-$suffix nsB=zb-b-$suffix nsX=zb-x-$suffix
cleanup() {
    cs_cleanup
    for ns in "$nsA" "$nsB" "$nsX"; do
        ip netns delete "$ns" 2>/dev/null || true
    done
    rm -rf "$run"
}
trap cleanup EXIT
for ns in "$nsA" "$nsB" "$nsX"; do
    ip netns add "$ns" || { echo "SKIP: cannot create network namespaces" >&2; exit 77; }
    ip -n "$ns" link set lo up
done
# A to B on 192.0.2.0/30, attacker X to A on 198.51.100.0/30 (documentation ranges, routed
# nowhere outside the namespaces).
ip link add "a2b$suffix" netns "$nsA" type veth peer name "b2a$suffix" netns "$nsB"
ip link add "a2x$suffix" netns "$nsA" type veth peer name "x2a$suffix" netns "$nsX"
ip -n "$nsA" addr add 192.0.2.1/30 dev "a2b$suffix"
ip -n "$nsB" addr add 192.0.2.2/30 dev "b2a$suffix"
ip -n "$nsA" addr add 198.51.100.1/30 dev "a2x$suffix"
ip -n "$nsX" addr add 198.51.100.2/30 dev "x2a$suffix"
for link in "$nsA a2b$suffix" "$nsB b2a$suffix" "$nsA a2x$suffix" "$nsX x2a$suffix"; do
    set -- $link
    ip -n "$1" link set "$2" up
done

lapiPort=8080
lapi=http://192.0.2.2:$lapiPort
trapPort=2323
attacker=198.51.100.2

# One Zembrik and one agent per machine; B's agent also serves the Local API.
for machine in a b; do
    mkdir -p "$run/$machine/run" "$run/$machine/config"
    chmod 700 "$run/$machine/run"
    : >"$run/$machine/events.json"
    cs_zembrik_settings "$trapPort" >"$run/$machine/registry"
    # Names for every address a look-up may ask about, so none leaves the namespace.
    printf '%s attacker.example\n192.0.2.1 machine-a.example\n192.0.2.2 machine-b.example\n' \
        "$attacker" >"$run/$machine/hosts"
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
    ip netns exec "$ns" env -i PATH="$PATH" HOME="$run/$machine" XDG_CONFIG_HOME="$run/$machine/config" \
        XDG_RUNTIME_DIR="$run/$machine/run" ZEMBRIK_HOSTS="$run/$machine/hosts" \
        "$build/src/app/zembrik" --headless --config "$run/$machine/registry" \
        --log-dir "$run/$machine" --events "$run/$machine/events.json" \
        >"$run/$machine/stdout" 2>"$run/$machine/stderr" &
    cs_pids+=($!)
    cs_wait_for "$run/$machine/zb2.log" "Ready using port $trapPort tcp" 20 ||
        { cat "$run/$machine/stderr" "$run/$machine/zb2.log"; exit 1; }
done

# The bouncer on B knows nothing of the attacker yet.
decisions() {
    ip netns exec "$nsB" curl -s --max-time 2 -H "X-Api-Key: $bouncerKey" "$lapi/v1/decisions?ip=$attacker"
}
[ "$(decisions)" = null ] || { echo "FAIL: a decision before any attack: $(decisions)" >&2; exit 1; }

attackStart=$(date +%s%N)
ip netns exec "$nsX" bash -c "exec 3<>/dev/tcp/198.51.100.1/$trapPort; printf 'hello\r\n' >&3; exec 3>&-"
seen=""
for ((i = 0; i < 600; i++)); do
    answer=$(decisions)
    if [ "$answer" != null ] && [ -n "$answer" ]; then
        seen=$(date +%s%N)
        break
    fi
    sleep 0.1
done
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
