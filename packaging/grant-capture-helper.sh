#!/bin/sh
# Gives the installed capture helper its privilege, for the package's postinst (as root): the
# system group zembrik, whose members may run the helper (created when missing), and on the
# helper alone the capabilities to capture packets and bind ports below 1024. Zembrik itself,
# a Qt program that loads plugins named by the environment, never gets a capability.
# Safe to run again. Usage: grant-capture-helper.sh [HELPER [GROUP]]
set -eu

helper=${1:-/usr/libexec/zembrik/zembrik-capture}
group=${2:-zembrik}

if [ ! -f "$helper" ]; then
    echo "grant-capture-helper: $helper is not installed" >&2
    exit 1
fi
if ! getent group "$group" >/dev/null; then
    if command -v addgroup >/dev/null 2>&1; then
        addgroup --system "$group" >/dev/null
    else
        groupadd --system "$group"
    fi
fi

# The group and mode first: the file must never carry the capabilities while anyone else may
# run it.
chown "root:$group" "$helper"
chmod 0750 "$helper"
if command -v setcap >/dev/null 2>&1 && setcap cap_net_raw,cap_net_bind_service+ep "$helper"; then
    echo "zembrik: members of group $group may now watch for stealth scans (add a user with: adduser USER $group)"
else
    echo "zembrik: could not give $helper its capabilities; install libcap2-bin and run $0 again" >&2
fi
