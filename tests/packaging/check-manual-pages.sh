#!/usr/bin/env bash
# The built manual pages render without warnings and describe every option the programs take.
# Usage: check-manual-pages.sh MAN_DIR ZEMBRIK CHATSTUB
source "$(dirname "$0")/common.sh"
man_dir=$1
zembrik=$2
chatstub=$3

for page in zembrik zembrik-chatstub; do
    troff="$man_dir/$page.1"
    [ -s "$troff" ] || fail "$troff was not built"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$troff" >"$scratch/$page.txt" 2>"$scratch/$page.warnings" ||
        fail "man cannot render $troff"
    [ ! -s "$scratch/$page.warnings" ] || fail "$page.1: $(cat "$scratch/$page.warnings")"
done

options_of() { "$1" --help | grep -Eo -- '--[a-z][a-z-]+' | sort -u; }
for option in $(options_of "$zembrik"); do
    grep -q -- "$option" "$scratch/zembrik.txt" || fail "zembrik(1) does not describe $option"
done
for option in $(options_of "$chatstub"); do
    grep -q -- "$option" "$scratch/zembrik-chatstub.txt" || fail "zembrik-chatstub(1) does not describe $option"
done
for signal in SIGTERM SIGINT SIGHUP SIGUSR1; do
    grep -q "$signal" "$scratch/zembrik.txt" || fail "zembrik(1) does not describe $signal"
done
