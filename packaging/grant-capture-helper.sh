#!/bin/sh
# Gives the installed capture helper its privilege, for the package's postinst (as root): the
# system group zembrik, whose members may run the helper (created when missing), and on the
# helper alone the capabilities to capture packets and bind ports below 1024. Zembrik itself,
# a Qt program that loads plugins named by the environment, never gets a capability.
# The administrator's choices hold: with a dpkg-statoverride on the helper nothing is done
# (dpkg gives it the owner and mode the override names), and with --unless-removed (the
# postinst's) a helper whose capabilities the administrator removed (noted by the preinst
# before the upgrade replaced it) gets its group and mode but no capabilities. Run by hand,
# without the option, the script gives them back.
# Safe to run again. Usage: grant-capture-helper.sh [--unless-removed] [HELPER [GROUP]]
set -eu

unless_removed=no
if [ "${1:-}" = --unless-removed ]; then
    unless_removed=yes
    shift
fi
helper=${1:-/usr/libexec/zembrik/zembrik-capture}
group=${2:-zembrik}
# Where the preinst notes that the administrator removed the capabilities.
removed_note=${ZEMBRIK_CAPABILITIES_REMOVED_NOTE:-/var/lib/zembrik-capture/capabilities-removed}

if [ ! -f "$helper" ]; then
    echo "grant-capture-helper: $helper is not installed" >&2
    exit 1
fi
if command -v dpkg-statoverride >/dev/null 2>&1 && dpkg-statoverride --list "$helper" >/dev/null; then
    echo "zembrik: $helper keeps the owner and mode of its dpkg-statoverride, and no capabilities are given"
    exit 0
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
if [ "$unless_removed" = yes ] && [ -e "$removed_note" ]; then
    echo "zembrik: $helper stays without capabilities, as you left it; $0 gives them back"
    exit 0
fi
rm -f "$removed_note"
if command -v setcap >/dev/null 2>&1 && setcap cap_net_raw,cap_net_bind_service+ep "$helper"; then
    echo "zembrik: members of group $group may now watch for stealth scans (add a user with: adduser USER $group)"
else
    echo "zembrik: could not give $helper its capabilities; install libcap2-bin and run $0 again" >&2
fi
