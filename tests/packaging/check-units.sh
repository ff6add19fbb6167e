#!/usr/bin/env bash
# The installed systemd units pass `systemd-analyze verify`: known directives, valid values, a
# program that exists. The system service's sandbox keeps its exposure, as `systemd-analyze
# security` rates it, at 1.6 or below. The units name the installed program, so they are installed into a
# staging directory and checked with that directory in front of their paths.
# Usage: check-units.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/common.sh"
build=$1
source_dir=$2

command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
mkdir -p "$scratch/units" "$scratch/run"
chmod 700 "$scratch/run"

for kind in system user; do
    unit="$scratch/units/zembrik-$kind.service"
    sed "s|^ExecStart=/usr/|ExecStart=$scratch/root/usr/|" \
        "$scratch/root/usr/lib/systemd/$kind/zembrik.service" >"$unit"
    scope=()
    [ "$kind" = user ] && scope=(--user)
    # The manual page is not installed here, so the Documentation= check is left out.
    if ! XDG_RUNTIME_DIR="$scratch/run" systemd-analyze "${scope[@]}" verify --man=no "$unit" \
        >"$scratch/verify.log" 2>&1; then
        if grep -q 'Failed to initialize manager' "$scratch/verify.log"; then
            skip "systemd-analyze cannot run here: $(cat "$scratch/verify.log")"
        fi
        fail "$kind unit: $(cat "$scratch/verify.log")"
    fi
    # verify reports unknown directives and bad values without failing.
    [ ! -s "$scratch/verify.log" ] || fail "$kind unit: $(cat "$scratch/verify.log")"
done

system_unit="$scratch/units/zembrik-system.service"
XDG_RUNTIME_DIR="$scratch/run" systemd-analyze security --offline=true "$system_unit" \
    >"$scratch/security.log" 2>&1 || fail "systemd-analyze security: $(cat "$scratch/security.log")"
exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p' "$scratch/security.log")
[ -n "$exposure" ] || fail "no exposure level in: $(cat "$scratch/security.log")"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.6) }' ||
    fail "the system unit's exposure is $exposure, above 1.6: $(grep '✗' "$scratch/security.log")"
echo "system unit exposure: $exposure"

# The path the system unit passes as --events, with systemd's %L (/var/log) filled in.
events=$(sed -n 's/^ExecStart=.* --events \([^ ]*\).*$/\1/p' "$system_unit" | sed 's|%L|/var/log|')
[ -n "$events" ] || fail "the system unit passes no --events"
acquired=$(sed -n 's/^ *- *\(\/.*\)$/\1/p' "$source_dir/contrib/crowdsec/acquis-zembrik.yaml")
[ "$acquired" = "$events" ] || fail "CrowdSec's acquisition file follows '$acquired', the service writes $events"
jailed=$(sed -n '/^\[zembrik-events\]/,/^\[/s/^logpath *= *//p' "$source_dir/contrib/fail2ban/jail.d/zembrik.conf")
[ "$jailed" = "$events" ] || fail "the zembrik-events jail follows '$jailed', the service writes $events"
