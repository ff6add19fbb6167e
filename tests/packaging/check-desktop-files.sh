#!/usr/bin/env bash
# The launcher's entry and the AppStream metainfo pass their validators, and the entry matches
# the window and the installed icon.
# Usage: check-desktop-files.sh DESKTOP_FILE METAINFO_FILE ICON_SVG
source "$(dirname "$0")/common.sh"
desktop=$1
metainfo=$2
icon=$3

desktop-file-validate "$desktop" >"$scratch/desktop.log" 2>&1 || fail "$(cat "$scratch/desktop.log")"
# Hints are suggestions; errors and warnings are not.
! grep -Eq 'error:|warning:' "$scratch/desktop.log" || fail "$(cat "$scratch/desktop.log")"
appstreamcli validate --no-net "$metainfo" >"$scratch/metainfo.log" 2>&1 ||
    fail "$(cat "$scratch/metainfo.log")"

key() { sed -n "s/^$1=//p" "$desktop"; }
# The program sets its application name "zembrik", which Qt gives the window as its WM_CLASS.
[ "$(key StartupWMClass)" = zembrik ] || fail "StartupWMClass=$(key StartupWMClass)"
[ "$(key Icon)" = "$(basename "$icon" .svg)" ] || fail "Icon=$(key Icon) is not the installed icon"
[ "$(key Categories)" = "Network;Security;" ] || fail "Categories=$(key Categories)"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
