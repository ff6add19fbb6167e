# Sourced by the checks that run Zembrik in network namespaces of their own: the namespaces, the
# links between them, and packets sent in another address's name. The namespaces are routed
# nowhere outside themselves; a check's exit trap calls ns_delete.

ns_names=()

# ns_add NS...: makes the namespaces, each with its loopback up; SKIP (77) when that is refused.
ns_add() {
    local ns
    for ns in "$@"; do
        ip netns add "$ns" || { echo "SKIP: cannot create network namespaces" >&2; exit 77; }
        ns_names+=("$ns")
        ip -n "$ns" link set lo up
    done
}

# ns_delete: deletes every namespace ns_add made.
ns_delete() {
    local ns
    for ns in "${ns_names[@]}"; do
        ip netns delete "$ns" 2>/dev/null || true
    done
}

# ns_link NS1 LINK1 ADDRESS1 NS2 LINK2 ADDRESS2: a veth pair from NS1 to NS2, each end named and
# addressed (address/prefix) as given, both up.
ns_link() {
    ip link add "$2" netns "$1" type veth peer name "$5" netns "$4"
    ip -n "$1" addr add "$3" dev "$2"
    ip -n "$4" addr add "$6" dev "$5"
    ip -n "$1" link set "$2" up
    ip -n "$4" link set "$5" up
}

# ns_forge NS SENDER TARGET PORT...: from NS, one packet of each kind to TARGET on every PORT in
# SENDER's name (hping3): SYN, FIN and NULL segments to a TCP port, an 8-byte datagram to a port
# written as NUMBER/udp.
ns_forge() {
    local ns=$1 sender=$2 target=$3 port flags
    shift 3
    for port in "$@"; do
        if [ "${port#*/}" = udp ]; then
            ip netns exec "$ns" hping3 -q -c 1 -a "$sender" --udp -p "${port%/*}" -d 8 "$target" || true
        else
            for flags in -S -F ""; do
                ip netns exec "$ns" hping3 -q -c 1 -a "$sender" $flags -p "$port" "$target" || true
            done
        fi
    done >/dev/null 2>&1  # hping3 fails when nothing answers, as nothing should
}
