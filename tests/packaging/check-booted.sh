#!/usr/bin/env bash
# The Debian package on a booted Debian 12, as an administrator meets it: a minimal root made by
# debootstrap from Debian's packages, with the package's dependencies and the tools the checks
# use (cached between runs), booted with systemd-nspawn on a private network under a throw-away
# overlay. In it the package installs; the system service starts and is ready only after its
# ports listen; an attack from a network namespace of the container gives journal entries with
# their fields; fail2ban with the shipped journal jail bans the attacker and not a forgery
# written with systemd-cat; a reload re-opens a changed port; the shipped logrotate file rotates
# and the service writes to the new files; a stop logs every port's shutdown; the user unit
# runs under a lingering user's manager; reinstalling keeps the settings, the history and the
# administrator's choices for the capture helper; purging removes what the README says.
# Needs root, systemd-nspawn and debootstrap; the first run downloads about 150 MB from the
# Debian mirror apt is configured with. Prints the time each part took.
# Usage: check-booted.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/common.sh"
source_dir=$1
build=$2

[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
command -v systemd-nspawn >/dev/null ||
    skip "systemd-nspawn is not installed (Debian: systemd-container; scripts/bootstrap installs it)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/bootstrap installs it)"
deb=$(compgen -G "$build/debian-package/zembrik_*_$(dpkg --print-architecture).deb" | head -n 1) || true
[ -n "$deb" ] || skip "no package in $build/debian-package (packaging.deb builds it)"

started=$SECONDS
mark() { echo "$(date +%T) +$((SECONDS - started))s: $*"; }

# --- The cached root: debootstrap's minimal Debian 12, then the package's dependencies. --------
cache=${ZEMBRIK_TEST_CACHE:-/var/cache/zembrik-tests}
mirror=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n 1) || true
mirror=${mirror:-http://deb.debian.org/debian}
security=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep security | head -n 1) || true
security=${security:-http://deb.debian.org/debian-security}
# What the package depends on (the first of alternatives), and what the checks use.
dependencies=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' |
    grep -v '^$' | sort -u)
tools="fail2ban python3-systemd iptables logrotate libcap2-bin iproute2 procps libpam-systemd"
root=$cache/bookworm

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ ! -d "$root" ]; then
    mark "making a minimal Debian 12 root with debootstrap from $mirror"
    rm -rf "$root.new"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$root.new" \
        "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
        fail "debootstrap failed: $(tail -n 20 "$scratch/debootstrap.log")"
    rm -f "$root.new/etc/apt/sources.list"
    cat >"$root.new/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    mv "$root.new" "$root"
fi
# The container has no network, so whatever the package needs is installed into the cached
# root beforehand; a later package that needs more adds to it.
missing=()
for package in $dependencies $tools; do
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package" 2>/dev/null |
        grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    mark "installing into the cached root: ${missing[*]}"
    systemd-nspawn -q --register=no --keep-unit -D "$root" env DEBIAN_FRONTEND=noninteractive \
        sh -c "apt-get update -q && apt-get install -y -q --no-install-recommends ${missing[*]} &&
            apt-get clean" >"$scratch/apt.log" 2>&1 ||
        fail "installing into the cached root failed: $(tail -n 20 "$scratch/apt.log")"
fi
flock -u 9
mark "root ready: $root"

# --- Boot it under an overlay that goes with the test. ----------------------------------------
machine=zembrik-booted-$$
mkdir -p "$scratch/upper" "$scratch/work" "$scratch/merged"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$scratch/merged" || skip "no overlay file system can be mounted here"
nspawn_pid=
leader=
finish() {
    if [ -n "$leader" ]; then
        inside systemctl poweroff >/dev/null 2>&1 || true
    fi
    if [ -n "$nspawn_pid" ]; then
        for _ in $(seq 300); do
            kill -0 "$nspawn_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    umount "$scratch/merged" 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT

cp "$deb" "$scratch/merged/root/zembrik.deb"
systemd-nspawn -q --register=no --keep-unit --private-network -M "$machine" \
    -D "$scratch/merged" -b >"$scratch/console.log" 2>&1 </dev/null &
nspawn_pid=$!
for _ in $(seq 300); do
    # ps fails while nspawn has no child yet, which is no reason to stop.
    leader=$(ps -o pid= --ppid "$nspawn_pid" 2>/dev/null | tr -d ' ' | head -n 1) || true
    [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ] && break
    leader=
    kill -0 "$nspawn_pid" 2>/dev/null || skip "systemd-nspawn cannot boot here: $(tail -n 5 "$scratch/console.log")"
    sleep 0.1
done
[ -n "$leader" ] || fail "the container's systemd did not start: $(tail -n 20 "$scratch/console.log")"

# Runs a command in the booted container, as root, with a clean environment.
inside() {
    nsenter -t "$leader" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        HOME=/root "$@"
}
# Runs the command until it succeeds, for at most 60 seconds; fails with the message otherwise.
wait_inside() {
    local message=$1
    shift
    for _ in $(seq 600); do
        inside "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "$message"
}
wait_inside "the container's systemd did not open its control socket" test -S /run/systemd/private
state=$(inside timeout 120 systemctl is-system-running --wait) || true
case $state in
    running | degraded) ;;
    *) fail "the container did not boot ($state): $(inside systemctl --failed --no-pager 2>&1)" ;;
esac
mark "booted ($state)"

# --- Install, over what version 2.0a left: its helper's group zembrik, and the state of a
# service an administrator got running as a dynamic user of another number. ---------------------
inside sh -ec '
    groupadd --system zembrik
    mkdir -p -m 0700 /var/lib/private
    mkdir -p /var/lib/private/zembrik
    echo kept >/var/lib/private/zembrik/state
    chown -R 61234:61234 /var/lib/private/zembrik
    ln -s private/zembrik /var/lib/zembrik' || fail "could not set up version 2.0a's leftovers"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    /root/zembrik.deb >"$scratch/install.log" 2>&1 || fail "apt install: $(tail -n 20 "$scratch/install.log")"
helper=/usr/libexec/zembrik/zembrik-capture
expect_mode() {
    local path=$1 want=$2 have
    have=$(inside stat -c '%U:%G %a' "$path") || fail "$path is missing"
    [ "$have" = "$want" ] || fail "$path is $have, not $want"
}
expect_mode /etc/zembrik/registry "root:_zembrik 640"
expect_mode "$helper" "root:zembrik 750"
[[ "$(inside getcap "$helper")" == *cap_net_raw* ]] || fail "the helper has no capability: $(inside getcap "$helper")"
inside systemctl is-enabled zembrik >/dev/null && fail "the package enabled the service"
mark "installed"

# --- An attacker in a network namespace of its own, on 192.0.2.2. -----------------------------
inside sh -ec '
    ip link add zb0 type veth peer name zb1
    ip netns add attacker
    ip link set zb1 netns attacker
    ip addr add 192.0.2.1/24 dev zb0
    ip link set zb0 up
    ip netns exec attacker ip addr add 192.0.2.2/24 dev zb1
    ip netns exec attacker ip link set zb1 up
    ip netns exec attacker ip link set lo up' || fail "could not make the attacker's namespace"
# A completed connection to port $1 of the container, from the attacker, closed after a moment.
attack() {
    inside ip netns exec attacker timeout 10 bash -c "exec 3<>/dev/tcp/192.0.2.1/$1 && sleep 0.2" ||
        fail "the attacker could not connect to port $1"
}
# The count of lines of the service's log, zb2.log, that hold the text.
log_has() { inside grep -c -F -- "$1" /var/log/zembrik/zb2.log; }
listening() { inside ss -Hltn "sport = :$1" | grep -q LISTEN; }

# --- Start: ready only once its ports listen. -----------------------------------------------------
inside systemctl start zembrik || fail "systemctl start: $(inside journalctl -u zembrik --no-pager -n 30)"
for port in 139 138 137 129 53; do
    listening "$port" || fail "started, yet port $port does not listen: $(inside ss -ltn)"
done
inside ss -Hlun "sport = :19" | grep -q . || fail "started, yet UDP port 19 is not open"
mark "service started"
expect_mode /var/lib/private/zembrik/state "_zembrik:_zembrik 644"

attack 139
wait_inside "no journal entry of the attack" \
    sh -c 'journalctl -q -o export _SYSTEMD_UNIT=zembrik.service ZEMBRIK_EVENT=connection | grep -q ZEMBRIK_SRC_ADDR=192.0.2.2'
entry=$(inside journalctl -q -o export _SYSTEMD_UNIT=zembrik.service ZEMBRIK_EVENT=connection)
for field in SYSLOG_IDENTIFIER=zembrik PRIORITY=4 ZEMBRIK_SRC_ADDR=192.0.2.2 ZEMBRIK_DST_PORT=139 \
    ZEMBRIK_PROTO=tcp ZEMBRIK_COUNT=1 "MESSAGE=Connection: 192.0.2.2 on port 139 tcp"; do
    grep -qxF "$field" <<<"$entry" || fail "the attack's journal entry lacks $field: $entry"
done
grep -q '^ZEMBRIK_SRC_PORT=[0-9]' <<<"$entry" || fail "the attack's journal entry has no sender port"
mark "attack in the journal"

# --- Reload: a changed port is shut and opened anew. --------------------------------------------
inside sed -i 's/^"number"="129"$/"number"="1129"/' /etc/zembrik/registry
inside systemctl reload zembrik || fail "systemctl reload failed"
wait_inside "after the reload port 1129 does not listen" sh -c 'ss -Hltn "sport = :1129" | grep -q LISTEN'
listening 129 && fail "after the reload port 129 still listens"
[ "$(log_has 'Shutdown port 129 tcp')" -ge 1 ] || fail "the reload did not log port 129's shutdown"
mark "reloaded"

# --- logrotate with the shipped file: the service writes to the new files. ----------------------
inside logrotate -f /etc/logrotate.d/zembrik || fail "logrotate failed"
inside test -s /var/log/zembrik/zb2.log.1 || fail "logrotate left no zb2.log.1"
inside test -s /var/log/zembrik/events.jsonl.1 || fail "logrotate left no events.jsonl.1"
# The reload of the rotation's postrotate has opened the files again once the new ones exist.
wait_inside "the service did not open a new zb2.log after the rotation" test -f /var/log/zembrik/zb2.log
wait_inside "the service did not open a new events.jsonl" test -f /var/log/zembrik/events.jsonl
attack 138
wait_inside "the attack after the rotation is not in the new zb2.log" \
    grep -q 'Connection: 192.0.2.2 on port 138 tcp' /var/log/zembrik/zb2.log
wait_inside "the attack after the rotation is not in the new events file" \
    grep -q '"dst_port":138' /var/log/zembrik/events.jsonl
inside grep -q 'Connection: 192.0.2.2 on port 138' /var/log/zembrik/zb2.log.1 &&
    fail "the rotated zb2.log.1 still grows"
expect_mode "$(inside readlink -f /var/log/zembrik/zb2.log)" "_zembrik:_zembrik 600"
mark "rotated"

# --- fail2ban with the shipped journal jail: the attacker is banned, a forgery is not. ---------
# The jail reads the journal back over its find time when it starts, so it judges the attacks
# above and a forged entry of the same form written by another program.
inside sh -c 'echo "Connection: 192.0.2.99 on port 139 tcp" | systemd-cat -t zembrik -p warning'
examples=/usr/share/doc/zembrik/examples/fail2ban
inside sh -ec "
    cp $examples/filter.d/*.conf /etc/fail2ban/filter.d/
    cp $examples/jail.d/zembrik.conf /etc/fail2ban/jail.d/
    printf '[sshd]\nenabled = false\n\n[zembrik]\nenabled = true\n' >/etc/fail2ban/jail.local
    systemctl restart fail2ban" || fail "fail2ban does not start with the journal jail: $(inside journalctl -u fail2ban --no-pager -n 20)"
wait_inside "fail2ban did not ban the attacker: $(inside fail2ban-client status zembrik 2>&1)" \
    sh -c 'fail2ban-client status zembrik | grep -q "Banned IP list:.*192\.0\.2\.2"'
inside fail2ban-client status zembrik | grep -q '192\.0\.2\.99' && fail "fail2ban banned the forgery's address"
inside iptables -S | grep -q '192\.0\.2\.2' || fail "fail2ban's ban is not in the firewall: $(inside iptables -S)"
inside ip netns exec attacker timeout 10 bash -c "exec 3<>/dev/tcp/192.0.2.1/137" 2>/dev/null &&
    fail "the banned attacker still reaches port 137"
mark "fail2ban banned the attacker"

# --- Stop: every port's shutdown is logged. -------------------------------------------------------
inside systemctl stop zembrik || fail "systemctl stop failed"
for port in "139 tcp" "138 tcp" "137 tcp" "1129 tcp" "53 tcp" "19 udp"; do
    [ "$(log_has "Shutdown port $port")" -ge 1 ] || fail "the stop did not log: Shutdown port $port"
done
mark "stopped"

# --- The system unit's exposure, as the README gives it. ----------------------------------------
readme_score() { grep -o "$1 [0-9.]*" "$source_dir/README.md" | head -n 1 | awk '{print $NF}'; }
system_score=$(inside systemd-analyze security zembrik | sed -n 's/.*Overall exposure level for zembrik.service: \([0-9.]*\).*/\1/p')
[ "$system_score" = "$(readme_score 'rates its exposure')" ] ||
    fail "systemd-analyze security rates the system unit $system_score, the README $(readme_score 'rates its exposure')"

# --- The user unit under a lingering user's manager. ---------------------------------------------
inside useradd -m -s /bin/bash alice
uid=$(inside id -u alice)
inside loginctl enable-linger alice
for _ in $(seq 600); do
    inside test -S "/run/user/$uid/systemd/private" && break
    sleep 0.1
done
inside test -S "/run/user/$uid/systemd/private" ||
    fail "alice's user manager did not start: $(inside systemctl status "user@$uid" --no-pager -l 2>&1; inside journalctl -b --no-pager -n 30)"
as_alice() { inside runuser -u alice -- env "XDG_RUNTIME_DIR=/run/user/$uid" HOME=/home/alice "$@"; }
as_alice systemctl --user start zembrik || fail "the user unit did not start: $(as_alice journalctl --user -u zembrik --no-pager -n 20 2>&1)"
[ "$(as_alice systemctl --user is-active zembrik)" = active ] || fail "the user unit is not active"
state_dir=/home/alice/.local/state/zembrik
expect_mode "$state_dir" "alice:alice 700"
expect_mode "$state_dir/zb2.log" "alice:alice 600"
# Started while the launcher's instance runs, the unit hands over to that one and succeeds.
as_alice systemctl --user stop zembrik
# The stand-in for the launcher reports when its ports are open, as every start of Zembrik does.
inside systemd-run -q --uid=alice --service-type=notify -p "Environment=XDG_RUNTIME_DIR=/run/user/$uid" \
    --working-directory=/home/alice --unit=launcher /usr/bin/zembrik --headless ||
    fail "the launcher's instance did not start"
as_alice systemctl --user start zembrik || fail "starting the user unit beside the launcher's instance failed"
inside systemctl is-active -q launcher || fail "the launcher's instance ended when the unit started"
user_score=$(as_alice systemd-analyze --user security zembrik | sed -n 's/.*Overall exposure level for zembrik.service: \([0-9.]*\).*/\1/p')
[ "$user_score" = "$(readme_score 'rates the user unit')" ] ||
    fail "systemd-analyze --user security rates the user unit $user_score, the README $(readme_score 'rates the user unit')"
inside systemctl stop launcher
mark "user unit"

# --- Reinstalling keeps the settings, the history and the administrator's choices. --------------
reinstall() {
    inside env DEBIAN_FRONTEND=noninteractive dpkg -i /root/zembrik.deb >"$scratch/reinstall.log" 2>&1 ||
        fail "reinstalling failed: $(tail -n 20 "$scratch/reinstall.log")"
}
reinstall
inside grep -q '"number"="1129"' /etc/zembrik/registry || fail "reinstalling lost the edited settings"
expect_mode /etc/zembrik/registry "root:_zembrik 640"
history=$(inside env QT_QPA_PLATFORM=offscreen zembrik --history --history-file /var/lib/zembrik/history.sqlite --format csv) ||
    fail "no history after reinstalling: $history"
[ "$(grep -c '192\.0\.2\.2' <<<"$history")" -ge 2 ] || fail "the history lost attacks: $history"
[[ "$(inside getcap "$helper")" == *cap_net_raw* ]] || fail "reinstalling took the helper's capabilities"

inside setcap -r "$helper"
reinstall
[ -z "$(inside getcap "$helper")" ] || fail "reinstalling gave back the capabilities an administrator removed"
expect_mode "$helper" "root:zembrik 750"
inside /usr/libexec/zembrik/grant-capture-helper.sh >/dev/null
[[ "$(inside getcap "$helper")" == *cap_net_raw* ]] || fail "the grant script run by hand gave no capabilities"

inside dpkg-statoverride --update --add root root 0700 "$helper"
reinstall
expect_mode "$helper" "root:root 700"
[ -z "$(inside getcap "$helper")" ] || fail "reinstalling gave capabilities despite a dpkg-statoverride"
inside dpkg-statoverride --remove "$helper"
mark "reinstalled"

# --- Purge removes what the service wrote. --------------------------------------------------------
inside systemctl start zembrik || fail "the service does not start again after reinstalling"
inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zembrik >"$scratch/purge.log" 2>&1 ||
    fail "purge failed: $(tail -n 20 "$scratch/purge.log")"
for path in /etc/zembrik /var/lib/zembrik /var/log/zembrik /var/cache/zembrik /var/lib/private/zembrik \
    /var/log/private/zembrik /var/cache/private/zembrik /var/lib/zembrik-capture "$helper"; do
    inside test -e "$path" && fail "purge left $path"
done
inside systemctl is-active -q zembrik && fail "the service runs after the purge"
mark "purged"
