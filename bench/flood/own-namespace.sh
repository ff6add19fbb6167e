# Sourced by the flood scripts, with their arguments: as root, runs the script again inside a
# network namespace of its own with only a loopback interface, so the kernel's listen-queue
# counters count the benchmark alone and no other program on the machine meets its ports.
# There the client may use every port above 1023: in the usual range of 28,232 a flood of
# 20,000 connections reuses some ports while Zembrik has not yet closed their earlier
# connection, and each such handshake waits about 200 ms for the old one to be cleared, which
# is the client's shortage of ports, not the program's listen queue.
if [[ $(id -u) == 0 && -z ${FLOOD_IN_NAMESPACE:-} ]]; then
    exec unshare --net env FLOOD_IN_NAMESPACE=1 bash -c \
        'ip link set lo up && sysctl -q -w net.ipv4.ip_local_port_range="1024 65535" &&
         exec "$0" "$@"' "$0" "$@"
fi
