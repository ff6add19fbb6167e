#!/usr/bin/env bash
# `cmake --install` into a staging directory holds every file the install promises, and the
# units start the program where it was installed.
# Usage: check-install.sh BUILD_DIR EXPECTED_FILES
source "$(dirname "$0")/common.sh"
build=$1
expected=$2

DESTDIR="$scratch/root" cmake --install "$build" --prefix /opt/zembrik >/dev/null
missing=$(missing_installed_files "$scratch/root" /opt/zembrik "$expected")
[ -z "$missing" ] || fail "not installed: $missing"

for unit in system user; do
    grep -q '^ExecStart=/opt/zembrik/bin/zembrik ' "$scratch/root/opt/zembrik/lib/systemd/$unit/zembrik.service" ||
        fail "the $unit unit does not start /opt/zembrik/bin/zembrik"
done

