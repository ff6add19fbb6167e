# Shared by the packaging checks: failing with a reason, skipping (ctest's SKIP_RETURN_CODE)
# and a scratch directory removed on exit.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every file the install must hold, relative to the prefix, that is missing under root/prefix.
missing_installed_files() {
    local root=$1 prefix=$2 list=$3 file
    while read -r file; do
        [ -f "$root$prefix/$file" ] || echo "$prefix/$file"
    done <"$list"
}
