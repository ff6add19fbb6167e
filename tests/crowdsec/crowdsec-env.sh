# Sourced by the CrowdSec checks: a private CrowdSec set-up in a directory of the test's own (its
# own SQLite database, its own Local API on a loopback port, no central service), with the
# parser, scenarios and collection shipped in contrib/crowdsec, and Zembrik runs around it.
# Every process a check starts is ended by the check's exit trap.

cs_require() {
    for tool in crowdsec cscli curl ip; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
    done
    [ -d /usr/share/crowdsec/hub/parsers ] || { echo "SKIP: no CrowdSec hub" >&2; exit 77; }
}

cs_pids=()
cs_cleanup() {
    for pid in "${cs_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${cs_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}

# cs_configure DIR LAPI_URL LISTEN_URI EVENTS_FILE CONTRIB: writes DIR/config.yaml for an agent
# with the parsers, scenarios and collection of CONTRIB (contrib/crowdsec) that reads EVENTS_FILE
# and sends to the Local API at LAPI_URL; with LISTEN_URI non-empty it also serves that Local API
# (with its database in DIR).
cs_configure() {
    local dir=$1 lapiUrl=$2 listen=$3 events=$4 source=$5
    mkdir -p "$dir"/{parsers/s00-raw,parsers/s01-parse,parsers/s02-enrich,scenarios,collections,data,acquis.d}
    cp "$source"/parsers/s00-raw/*.yaml "$dir/parsers/s00-raw/"
    cp "$source"/parsers/s01-parse/*.yaml "$dir/parsers/s01-parse/"
    cp /usr/share/crowdsec/hub/parsers/s02-enrich/crowdsecurity/dateparse-enrich.yaml \
        "$dir/parsers/s02-enrich/"
    cp "$source"/scenarios/*.yaml "$dir/scenarios/"
    cp "$source"/collections/*.yaml "$dir/collections/"
    cp -r /etc/crowdsec/patterns "$dir/patterns"
    cat >"$dir/acquis.yaml" <<ACQUIS
filenames:
  - $events
labels:
  type: zembrik
ACQUIS
    cat >"$dir/profiles.yaml" <<'PROFILES'
name: default_ip_remediation
filters:
 - Alert.Remediation == true && Alert.GetScope() == "Ip"
decisions:
 - type: ban
   duration: 4h
on_success: break
PROFILES
    echo "simulation: off" >"$dir/simulation.yaml"
    local server=""
    if [ -n "$listen" ]; then
        server="  server:
    log_level: info
    listen_uri: $listen
    profiles_path: $dir/profiles.yaml
    trusted_ips:
      - 127.0.0.1
      - ::1"
    fi
    cat >"$dir/config.yaml" <<CONFIG
common:
  daemonize: false
  log_media: stdout
  log_level: info
  working_dir: $dir
config_paths:
  config_dir: $dir/
  data_dir: $dir/data/
  simulation_path: $dir/simulation.yaml
  hub_dir: /usr/share/crowdsec/hub/
  index_path: /usr/share/crowdsec/hub/.index.json
  notification_dir: $dir/notifications/
  plugin_dir: /usr/lib/crowdsec/plugins/
crowdsec_service:
  acquisition_path: $dir/acquis.yaml
  parser_routines: 1
cscli:
  output: human
  color: "no"
  # A branch named here spares cscli asking the online hub for its latest version.
  hub_branch: master
db_config:
  log_level: info
  type: sqlite
  db_path: $dir/data/crowdsec.db
  use_wal: true
plugin_config:
  user: nobody
  group: nogroup
api:
  client:
    insecure_skip_verify: false
    credentials_path: $dir/local_api_credentials.yaml
$server
prometheus:
  enabled: false
CONFIG
    # Until a machine is registered, the agent's credentials name only the Local API.
    printf 'url: %s\n' "$lapiUrl" >"$dir/local_api_credentials.yaml"
}

# cs_zembrik_settings PORT...: a settings file watching those ports (TCP, or UDP for a port
# written as NUMBER/udp) with "Block Port Scanners" on, notifications off (they need a desktop)
# and stealth scans as cs_stealth says (default 0: they need a capability a test cannot count on).
cs_zembrik_settings() {
    printf '[software\\Zembrik 2.0\\Options]\n"firstrun"="0"\n"notify"="0"\n"killportscan"="1"\n"stealthscans"="%s"\n' \
        "${cs_stealth:-0}"
    local slot=0
    for port in "$@"; do
        local protocol=tcp
        [ "${port#*/}" = udp ] && protocol=udp
        printf '\n[software\\Zembrik 2.0\\Portlist\\port%d]\n"number"="%s"\n"protocol"="%s"\n"usedefaults"="1"\n' \
            "$slot" "${port%/*}" "$protocol"
        slot=$((slot + 1))
    done
}

# cs_start_zembrik BUILD NS DIR READY: runs BUILD's Zembrik headless in network namespace NS with
# the settings DIR/registry and the hosts file DIR/hosts, its configuration and runtime directories
# under DIR, and its zb2.log, events.json, stdout and stderr in DIR; true once its log says READY,
# false (after showing its stderr and log) when that takes more than 20 s.
cs_start_zembrik() {
    local build=$1 ns=$2 dir=$3 ready=$4
    ip netns exec "$ns" env -i PATH="$PATH" HOME="$dir" XDG_CONFIG_HOME="$dir/config" \
        XDG_RUNTIME_DIR="$dir/run" ZEMBRIK_HOSTS="$dir/hosts" \
        "$build/src/app/zembrik" --headless --config "$dir/registry" \
        --log-dir "$dir" --events "$dir/events.json" \
        >"$dir/stdout" 2>"$dir/stderr" &
    cs_pids+=($!)
    cs_wait_for "$dir/zb2.log" "$ready" 20 || { cat "$dir/stderr" "$dir/zb2.log"; return 1; }
}

# cs_wait_until SECONDS COMMAND...: true once COMMAND succeeds (tried every 0.1 s), false after
# SECONDS.
cs_wait_until() {
    local tenths=$(($1 * 10)) i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# cs_wait_for FILE TEXT SECONDS: true once FILE holds TEXT, false after SECONDS.
cs_wait_for() {
    cs_wait_until "$3" grep -qsF -- "$2" "$1"
}
