#!/usr/bin/env bash
# The Debian package as Debian builds it: dpkg-buildpackage on a copy of the source tree, then
# lintian on the .deb without errors or warnings, the hardening of every program as
# hardening-check sees it, the promised files in their Debian places, the version the program
# reports, and maintainer scripts that parse. Nothing is installed into the system.
# Usage: check-deb.sh SOURCE_DIR BUILD_DIR EXPECTED_FILES
source "$(dirname "$0")/common.sh"
source_dir=$1
build=$2
expected=$3

for tool in dpkg-buildpackage dh lintian hardening-check; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done

# Always the same place, so that ccache finds the objects of the previous build: the compiler's
# flags name the build directory.
work="$build/debian-package"
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' --exclude='./obj-*' \
    --exclude='./debian/zembrik' --exclude='./debian/.debhelper' -cf - . | tar -C "$work/src" -xf -
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
    >"$work/build.log" 2>&1 || fail "dpkg-buildpackage failed: $(tail -n 40 "$work/build.log")"
deb=$(ls "$work"/zembrik_*_"$(dpkg --print-architecture)".deb)

# Every tag lintian would show by default, errors and warnings fail; an override must be in
# debian/ with its reason.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$scratch/lintian.log")"
! grep -Eq '^[EW]: ' "$scratch/lintian.log" || fail "lintian: $(cat "$scratch/lintian.log")"

dpkg-deb -x "$deb" "$scratch/root"
for program in "$scratch"/root/usr/bin/* "$scratch"/root/usr/libexec/zembrik/*; do
    [ -f "$program" ] && file -b "$program" | grep -q '^ELF' || continue
    # Control-flow protection cannot be marked on a Debian 12 program: the C library's start
    # files linked into every program lack it, so the linker drops the mark.
    hardening-check --quiet --nocfprotection "$program" >"$scratch/hardening.log" 2>&1 ||
        fail "hardening-check $(basename "$program"): $(cat "$scratch/hardening.log")"
done

# The promised files: the system's configuration under /etc, the units where Debian 12 keeps
# them, everything else under /usr.
debian_path() {
    case $1 in
        etc/*) echo "./$1" ;;
        lib/systemd/*) echo "./$1" ;;
        *) echo "./usr/$1" ;;
    esac
}
listed=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
# Debian compresses the larger documents.
while read -r file; do
    grep -qxF -e "$(debian_path "$file")" -e "$(debian_path "$file").gz" <<<"$listed" ||
        fail "not in the package: $file"
done <"$expected"
[ "$(stat -c %a "$scratch/root/usr/bin/zembrik")" = 755 ] || fail "/usr/bin/zembrik is not mode 755"
# The service's settings and the rotation are the administrator's, kept across upgrades.
dpkg-deb -e "$deb" "$scratch/control"
for conffile in /etc/zembrik/registry /etc/logrotate.d/zembrik; do
    grep -qxF "$conffile" "$scratch/control/conffiles" || fail "$conffile is not a conffile"
done

field() { dpkg-deb -f "$deb" "$1"; }
version=$("$scratch/root/usr/bin/zembrik" --version)
[ "$version" = "zembrik $(field Version)" ] || fail "--version says '$version', the package $(field Version)"
[ "$(field Version)" = 2.0a ] || fail "the package's version $(field Version) is not the window's 2.0a"

for script in preinst postinst postrm prerm; do
    [ -x "$scratch/control/$script" ] || fail "no executable $script"
    sh -n "$scratch/control/$script" || fail "$script does not parse"
done
# Installing, upgrading and removing reach the system service through systemd.
grep -q 'deb-systemd-helper' "$scratch/control/postinst" || fail "postinst does not register the unit"
grep -q 'deb-systemd-invoke' "$scratch/control/prerm" || fail "prerm does not stop the service"
# The capture helper alone gets capabilities, from a script the postinst runs; that script also
# gives it its group and mode 750 (check-capture-helper.sh), so the helper is unprivileged until
# then, whatever mode the package ships it with.
grant=$(grep -o '/[^" ]*grant-capture-helper.sh' "$scratch/control/postinst" | head -n 1)
[ -n "$grant" ] || fail "postinst does not run the grant script"
[ -x "$scratch/root$grant" ] || fail "postinst runs $grant, not in the package"
if grep -Eq "^[^#]*setcap" "$scratch/control/postinst"; then
    fail "postinst sets capabilities itself: $(cat "$scratch/control/postinst")"
fi
