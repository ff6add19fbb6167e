#!/usr/bin/env bash
# The capture helper is the one installed program that holds a privilege: it links no Qt, the
# grant script gives it (and never the Qt program) its group, mode and capabilities, and running
# the script again changes nothing, and capabilities an administrator removed stay removed on an
# upgrade. Granting needs root and setcap; without them that part skips.
# Usage: check-capture-helper.sh BUILD_DIR
source "$(dirname "$0")/common.sh"
build=$1

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
libexec="$scratch/root/usr/libexec/zembrik"
helper="$libexec/zembrik-capture"
program="$scratch/root/usr/bin/zembrik"
[ -x "$helper" ] || fail "no capture helper in $libexec"

needed=$(readelf -d "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no NEEDED entries in $helper"
if grep -Ei 'qt|glib|gio' <<<"$needed"; then
    fail "the capture helper links a library that loads plugins: $needed"
fi
# Nor through the libraries it links.
if ldd "$helper" | grep -i 'libqt'; then
    fail "the capture helper loads Qt through a library it links"
fi
grep -q '^libpcap' <<<"$needed" || fail "the capture helper does not link libpcap: $needed"
grep -q '^libcap\.' <<<"$needed" || fail "the capture helper does not link libcap: $needed"

command -v setcap >/dev/null && command -v getcap >/dev/null || skip "setcap and getcap are not installed"
[ "$(id -u)" -eq 0 ] || skip "granting capabilities needs root"

group=nogroup  # stands in for zembrik, which this test does not add to the machine
for run in first again; do
    "$libexec/grant-capture-helper.sh" "$helper" "$group" >"$scratch/grant.log" 2>&1 ||
        fail "grant-capture-helper.sh failed ($run run): $(cat "$scratch/grant.log")"
    [ "$(stat -c '%U:%G %a' "$helper")" = "root:$group 750" ] ||
        fail "after the $run run the helper is $(stat -c '%U:%G %a' "$helper")"
    capabilities=$(getcap "$helper")
    [[ "$capabilities" == *"cap_net_bind_service,cap_net_raw=ep" ]] ||
        fail "after the $run run the helper has: $capabilities"
    for file in "$program" "$scratch/root/usr/bin/zembrik-chatstub"; do
        [ -z "$(getcap "$file")" ] || fail "$file carries capabilities: $(getcap "$file")"
    done
done

# The postinst's run keeps a helper without capabilities when the administrator removed them
# before the upgrade (the preinst's note); a run by hand gives them back and drops the note.
export ZEMBRIK_CAPABILITIES_REMOVED_NOTE="$scratch/capabilities-removed"
setcap -r "$helper"
touch "$ZEMBRIK_CAPABILITIES_REMOVED_NOTE"
"$libexec/grant-capture-helper.sh" --unless-removed "$helper" "$group" >/dev/null
[ -z "$(getcap "$helper")" ] || fail "the postinst's run gave back removed capabilities: $(getcap "$helper")"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:$group 750" ] || fail "the postinst's run left the helper open"
"$libexec/grant-capture-helper.sh" "$helper" "$group" >/dev/null
[ -n "$(getcap "$helper")" ] || fail "the grant script run by hand gave no capabilities"
[ ! -e "$ZEMBRIK_CAPABILITIES_REMOVED_NOTE" ] || fail "the grant script run by hand kept the note"

"$libexec/grant-capture-helper.sh" "$scratch/missing" "$group" >/dev/null 2>&1 &&
    fail "the grant script succeeded for a helper that is not there"
exit 0
