#!/usr/bin/env bash
# `cpack -G DEB` on the built tree gives a package with the promised files under /usr, control
# fields with the shared libraries' packages in Depends, and a postinst that gives the capture
# helper (and nothing else) its capabilities when it can and never fails the install when it
# cannot. Nothing is installed
# into the system: the package is only listed and unpacked into a scratch directory.
# Usage: check-deb.sh BUILD_DIR EXPECTED_FILES
source "$(dirname "$0")/common.sh"
build=$1
expected=$2

cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/out/zembrik_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zembrik ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+ ]] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
depended_packages=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6network6 libqt6multimedia6 libsystemd0; do
    grep -qxF "$library" <<<"$depended_packages" || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$scratch/root"
missing=$(missing_installed_files "$scratch/root" /usr "$expected")
[ -z "$missing" ] || fail "not in the package: $missing"
listed=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$')
unexpected=$(comm -13 <(sed 's|^|./usr/|' "$expected" | sort) <(echo "$listed" | sort))
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"
[ "$(stat -c %a "$scratch/root/usr/bin/zembrik")" = 755 ] || fail "/usr/bin/zembrik is not mode 755"

dpkg-deb -e "$deb" "$scratch/control"
postinst="$scratch/control/postinst"
[ -x "$postinst" ] || fail "no executable postinst"
sh -n "$postinst" || fail "postinst does not parse"
[ "$(stat -c %a "$scratch/root/usr/libexec/zembrik/zembrik-capture")" = 750 ] ||
    fail "the capture helper is not mode 750"
grant=$(grep -o '/[^" ]*grant-capture-helper.sh' "$postinst")
[ -x "$scratch/root$grant" ] || fail "postinst runs $grant, not in the package"
grep -Eq "^[^#]*setcap" "$postinst" && fail "postinst sets capabilities itself: $(cat "$postinst")"

# With the package not installed here, the grant script is missing: the install still succeeds.
if [ ! -e "$grant" ]; then
    "$postinst" configure >/dev/null 2>&1 || fail "postinst failed without its grant script"
fi
