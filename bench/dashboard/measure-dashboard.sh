#!/usr/bin/env bash
# Idle CPU and resident memory of the running client with the dashboard shown
# and connected to the stand-in core, read from /proc under Xvfb.
#
#   bench/dashboard/measure-dashboard.sh [seconds] [light|dark] [screenshot.png]
#
# A fresh HOME is set up, the client is started once to write its settings,
# then started again with "connect when the application opens" on, so the
# dashboard shows the connected state with traffic ticking every second.
# Prints the client's CPU over the window (percent of one core), its resident
# memory and the core's, and the machine's load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}
seconds=${1:-60}
theme=${2:-light}
shot=${3:-}

work=$(mktemp -d /tmp/melvora-dash-bench.XXXXXX)
xvfb_pid=""
client_pid=""
http_pid=""
cleanup() {
  for pid in $client_pid $http_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
mkdir -p "$HOME"
# The macOS tools answer from the stand-in's model of a Mac, so the system
# proxy can be switched and checked.
"$build/bin/macos-tools-standin" --link "$work/tools" >/dev/null
export MELVORA_MACOS_TOOLS_DIR=$work/tools
export MELVORA_MACOS_STANDIN_STATE=$work/mac-state.json
python3 - "$MELVORA_MACOS_STANDIN_STATE" <<'PY'
import json, sys
off = {"enabled": False, "server": "", "port": 0, "authenticated": False}
wifi = {"name": "Wi-Fi", "enabled": True, "device": "en0", "hardwarePort": "Wi-Fi", "bypass": [], "dns": [],
        "proxies": {word: dict(off) for word in ("webproxy", "securewebproxy", "socksfirewallproxy")}}
json.dump({"services": [wifi], "defaultInterface": "en0"}, open(sys.argv[1], "w"))
PY
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR
data=$HOME/.local/share/com.melvora.app

# Our own X server; -displayfd picks a free display number.
Xvfb -displayfd 7 -screen 0 1280x900x24 -nolisten tcp 7>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export QT_QPA_PLATFORM=xcb

start_client() {
  "$build/bin/Melvora" >"$work/client.log" 2>&1 &
  client_pid=$!
}
wait_log() {
  for _ in $(seq 600); do
    grep -q "$1" "$work/client.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  cat "$work/client.log" >&2
  return 1
}
stop_client() {
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
}

# First start: the client writes its settings.
start_client
wait_log "init result"
stop_client

# A mixed port of our own (other clients may run on this machine), connect at
# launch through the system proxy, the theme asked for.
port=$((20000 + RANDOM % 20000))
python3 - "$data/shared_preferences.json" "$port" "$theme" <<'PY'
import json, sys
path, port, theme = sys.argv[1], int(sys.argv[2]), sys.argv[3]
prefs = json.load(open(path))
config = json.loads(prefs["config"])
config["appSettingProps"]["autoRun"] = True
config["patchClashConfig"]["mixed-port"] = port
# TUN needs the privileged helper; the system proxy carries the traffic here.
config["patchClashConfig"]["tun"]["enable"] = False
config["networkProps"]["systemProxy"] = True
config["themeProps"]["themeMode"] = theme
prefs["config"] = json.dumps(config)
json.dump(prefs, open(path, "w"))
PY

start_client
wait_log "init result"
# Connected once the 1 s tick samples traffic through the core.
sleep 5

# Some traffic through the mixed port, so the cards have something to show.
python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.log" 2>&1 &
http_pid=$!
for _ in $(seq 50); do grep -q "port" "$work/http.log" && break; sleep 0.1; done
http_port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2)
for _ in 1 2 3; do
  curl -s -o /dev/null -x "http://127.0.0.1:$port" "http://127.0.0.1:$http_port/" || true
done
sleep 3

if [[ -n $shot ]]; then
  import -window root "$shot"
fi

core_pid=$(pgrep -P "$client_pid" TorvaneCore | head -1 || true)
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

before=$(cpu_ticks "$client_pid")
core_before=$([[ -n $core_pid ]] && cpu_ticks "$core_pid" || echo 0)
sleep "$seconds"
after=$(cpu_ticks "$client_pid")
core_after=$([[ -n $core_pid ]] && cpu_ticks "$core_pid" || echo 0)

echo "connected: $(grep -c 'IPC Connected' "$work/client.log") core connection(s); theme $theme; mixed port $port"
awk -v a="$before" -v b="$after" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "client idle CPU over %d s: %.2f %% of one core\n", s, (b - a) / t / s * 100 }'
awk -v a="$core_before" -v b="$core_after" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "core CPU over %d s: %.2f %% of one core\n", s, (b - a) / t / s * 100 }'
echo "client resident memory: $(($(rss_kb "$client_pid") / 1024)) MB"
[[ -n $core_pid ]] && echo "core resident memory: $(($(rss_kb "$core_pid") / 1024)) MB"
echo "load: $(uptime)"
if [[ -n ${MEASURE_VERBOSE:-} ]]; then
  grep -E "APP|ipc" "$work/client.log" | tail -40 >&2
fi
