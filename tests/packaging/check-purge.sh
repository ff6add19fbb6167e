#!/usr/bin/env bash
# The package's postrm: purging removes everything the system service wrote (its state, logs
# and cache, which systemd keeps under private/ for a dynamic user and links from the usual
# places), a plain removal keeps it, and nothing of other services is touched. Runs in a mount
# namespace of its own over empty /var/lib, /var/log and /var/cache, so the machine's own
# directories are never seen.
# Usage: check-purge.sh POSTRM
source "$(dirname "$0")/common.sh"
postrm=$1

[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace"
command -v unshare >/dev/null || skip "unshare is not installed"
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"

# What a run of the service leaves, beside another service's files, then the postrm with the
# given action; prints what remains.
cat >"$scratch/run.sh" <<'SCRIPT'
set -eu
postrm=$1 action=$2
for area in /var/lib /var/log /var/cache; do
    mount -t tmpfs none "$area"
    mkdir -p -m 0700 "$area/private"
    mkdir -p "$area/private/zembrik/sub" "$area/private/other"
    echo x >"$area/private/zembrik/sub/file"
    ln -s private/zembrik "$area/zembrik"
    ln -s private/other "$area/other"
done
sh "$postrm" "$action"
find /var/lib /var/log /var/cache | sort
SCRIPT

remaining=$(unshare --mount --propagation private bash "$scratch/run.sh" "$postrm" purge) ||
    fail "postrm purge failed: $remaining"
for area in /var/lib /var/log /var/cache; do
    ! grep -q "^$area/\(private/\)\?zembrik" <<<"$remaining" || fail "purge left: $remaining"
    grep -qx "$area/private/other" <<<"$remaining" || fail "purge removed another service's files"
    grep -qx "$area/other" <<<"$remaining" || fail "purge removed another service's link"
done

remaining=$(unshare --mount --propagation private bash "$scratch/run.sh" "$postrm" remove) ||
    fail "postrm remove failed: $remaining"
for area in /var/lib /var/log /var/cache; do
    grep -qx "$area/private/zembrik/sub/file" <<<"$remaining" || fail "remove lost the service's files"
done
