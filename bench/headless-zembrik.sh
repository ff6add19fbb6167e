# Sourced by benchmark scripts: one round's Zembrik, headless, with a scratch settings file.
#
#   zembrik_scratch                     makes $scratch with config/zembrik, a private run
#                                       directory and work (the program's working directory)
#   zembrik_settings PORT [LINE...]     writes the settings file: no first-run dialog, minimized,
#                                       the extra option LINEs, and PORT as its one TCP port
#   zembrik_start BUILD PORT [NAME=VALUE...]
#                                       runs BUILD's zembrik in $scratch/work with the extra
#                                       environment, waits (up to 10 s) for its log to say PORT is
#                                       ready and sets pid to the program's process id

zembrik_scratch() {
    scratch=$(mktemp -d)
    mkdir -p "$scratch/config/zembrik" "$scratch/run" "$scratch/work"
    chmod 700 "$scratch/run"
}

zembrik_settings() {
    local port=$1
    shift
    {
        echo '[software\Zembrik 2.0\Options]'
        echo '"firstrun"="0"'
        echo '"runminimized"="1"'
        local line
        for line in "$@"; do
            echo "$line"
        done
        echo
        echo '[software\Zembrik 2.0\Portlist\port0]'
        echo "\"number\"=\"$port\""
        echo '"protocol"="tcp"'
    } > "$scratch/config/zembrik/registry"
}

zembrik_start() {
    local build=$1 port=$2
    shift 2
    (cd "$scratch/work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run" TZ=UTC LC_ALL=C \
        "$@" "$build/src/app/zembrik" > "$scratch/out.txt" 2>&1) &
    for _ in $(seq 100); do
        grep -q "Ready using port $port tcp" "$scratch/work/zb2.log" 2>/dev/null && break
        sleep 0.1
    done
    pid=$(pgrep -n -f "^$build/src/app/zembrik$")
}
