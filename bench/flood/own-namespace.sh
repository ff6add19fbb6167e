# Sourced by the flood scripts, with their arguments: as root, runs the script again inside a
# network namespace of its own with only a loopback interface, so the kernel's listen-queue
# counters count the benchmark alone and no other program on the machine meets its ports.
if [[ $(id -u) == 0 && -z ${FLOOD_IN_NAMESPACE:-} ]]; then
    exec unshare --net env FLOOD_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' \
        "$0" "$@"
fi
