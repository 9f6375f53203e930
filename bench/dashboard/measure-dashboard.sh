#!/usr/bin/env bash
# Idle CPU and resident memory of the running client on its dashboard, signed
# in to the demo panel and connected to the stand-in core, read from /proc
# under Xvfb.
#
#   bench/dashboard/measure-dashboard.sh [seconds] [light|dark] [screenshot.png] [connected|disconnected]
#
# A fresh HOME is set up and the demo panel started. The client is started
# once and signed in through its sign-in page (the token stays in the
# client's private file when no keyring answers), then started again with
# "connect when the application opens" on, so the dashboard shows the
# connected state with traffic ticking every second. Prints the client's
# process CPU over the window (all its threads, percent of one core), its
# resident memory and the core's, and the machine's load. With "disconnected"
# the second start stays disconnected, so the connect button's idle pulse runs
# while the figures are taken.
# SETTLE (seconds, default 3) is the wait after the second start before the
# window is measured; 60 keeps the start-up work out of an idle figure.
#
# Run as root it runs in a network namespace of its own with only loopback
# up (MEASURE_SHARED_NETWORK=1 keeps the machine's network): the demo panel
# and the core are reached on loopback, and every outside host the client
# tries fails at once with "network unreachable". The hosts it tried are
# listed after the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}
seconds=${1:-60}
theme=${2:-light}
shot=${3:-}
state=${4:-connected}

if [[ ${MEASURE_SHARED_NETWORK:-} != 1 && -z ${MEASURE_IN_NAMESPACE:-} && $(id -u) == 0 ]] \
  && command -v unshare >/dev/null && command -v ip >/dev/null; then
  MEASURE_IN_NAMESPACE=1 exec unshare --net -- "$0" "$@"
fi
network="the machine's network"
if [[ -n ${MEASURE_IN_NAMESPACE:-} ]]; then
  ip link set lo up
  network="loopback only (own network namespace)"
fi

work=$(mktemp -d /tmp/melvora-dash-bench.XXXXXX)
xvfb_pid=""
client_pid=""
http_pid=""
panel_pid=""
core_pid=""
cleanup() {
  for pid in $client_pid $core_pid $http_pid $panel_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  # The core may still be writing its files as it goes.
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.1
  done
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
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
data=$HOME/.local/share/com.melvora.app

# The demo panel; it writes the client's development overrides once it listens.
"$build/bin/melvora-demo-panel" --env-file "$work/panel.env" >"$work/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 300); do [[ -s $work/panel.env ]] && break; sleep 0.1; done
if [[ ! -s $work/panel.env ]]; then
  echo "the demo panel did not start" >&2
  cat "$work/panel.log" >&2
  exit 1
fi
set -a
# shellcheck source=/dev/null
. "$work/panel.env"
set +a

# Our own X server; -displayfd picks a free display number.
Xvfb -displayfd 7 -screen 0 1280x900x24 -nolisten tcp 7>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export QT_QPA_PLATFORM=xcb

start_client() {
  "$build/bin/Melvora" >>"$work/client.log" 2>&1 &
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

# First start: the client writes its settings; signed in through the page.
# The fields and the button are where the sign-in page puts them in the
# window a fresh home opens (1040 x 760).
start_client
wait_log "init result"
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$client_pid" 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no client window" >&2; exit 1; }
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
[[ $geometry == 1040x760 ]] || echo "window is $geometry, not 1040x760: the sign-in clicks may miss" >&2
xdotool mousemove --window "$window" 520 277 click 1
xdotool type --delay 5 "demo@melvora.example"
xdotool mousemove --window "$window" 520 369 click 1
xdotool type --delay 5 "melvora-demo"
xdotool mousemove --window "$window" 520 478 click 1
wait_log "subscription download"
stop_client

# A mixed port of our own (other clients may run on this machine), connect at
# launch through the system proxy, the theme asked for.
port=$((20000 + RANDOM % 20000))
python3 - "$data/shared_preferences.json" "$port" "$theme" "$state" <<'PY'
import json, sys
path, port, theme = sys.argv[1], int(sys.argv[2]), sys.argv[3]
prefs = json.load(open(path))
config = json.loads(prefs["config"])
config["appSettingProps"]["autoRun"] = sys.argv[4] == "connected"
config["patchClashConfig"]["mixed-port"] = port
# TUN needs the privileged helper; the system proxy carries the traffic here.
config["patchClashConfig"]["tun"]["enable"] = False
config["networkProps"]["systemProxy"] = True
config["themeProps"]["themeMode"] = theme
prefs["config"] = json.dumps(config)
# Started connected, a fresh install offers its tour over Home; seen, so the
# figures are of the dashboard itself.
prefs["mv_tour_v1"] = True
json.dump(prefs, open(path, "w"))
PY

mark=$(wc -l <"$work/client.log")
start_client
wait_log "init result"
# Signed in (the token from the first start) and connected: the profile is
# applied and the 1 s tick samples traffic through the mixed port.
for _ in $(seq 300); do
  tail -n +"$((mark + 1))" "$work/client.log" | grep -q "setup ===> [0-9]" && break
  sleep 0.1
done
if ! tail -n +"$((mark + 1))" "$work/client.log" | grep -q "setup ===> [0-9]"; then
  echo "the second start did not set up the signed-in profile" >&2
  tail -n +"$((mark + 1))" "$work/client.log" >&2
  exit 1
fi
if [[ $state == connected ]]; then
  for _ in $(seq 300); do
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done

  # Some traffic through the mixed port, so the cards have something to show.
  python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.log" 2>&1 &
  http_pid=$!
  for _ in $(seq 50); do grep -q "port" "$work/http.log" && break; sleep 0.1; done
  http_port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2)
  for _ in 1 2 3; do
    curl -s -o /dev/null -x "http://127.0.0.1:$port" "http://127.0.0.1:$http_port/" || true
  done
fi
# Past the start-up work before measuring idle.
sleep "${SETTLE:-3}"

if [[ -n $shot ]]; then
  import -window root "$shot"
fi

core_pid=$(pgrep -P "$client_pid" TorvaneCore | head -1 || true)
ticks=$(getconf CLK_TCK)
# utime + stime of the process: every thread of it.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

before=$(cpu_ticks "$client_pid")
core_before=$([[ -n $core_pid ]] && cpu_ticks "$core_pid" || echo 0)
sleep "$seconds"
after=$(cpu_ticks "$client_pid")
core_after=$([[ -n $core_pid ]] && cpu_ticks "$core_pid" || echo 0)

connected=$(tail -n +"$((mark + 1))" "$work/client.log" | grep -c 'IPC Connected' || true)
echo "signed in to the demo panel; $state ($connected core connection(s)); theme $theme; mixed port $port"
echo "network: $network"
awk -v a="$before" -v b="$after" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "client idle process CPU over %d s: %.2f %% of one core\n", s, (b - a) / t / s * 100 }'
awk -v a="$core_before" -v b="$core_after" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "core process CPU over %d s: %.2f %% of one core\n", s, (b - a) / t / s * 100 }'
echo "client resident memory: $(($(rss_kb "$client_pid") / 1024)) MB"
# Mapped font and library files count in the resident figure; the private
# part is what the client itself holds.
awk '/^(RssAnon|RssFile|RssShmem):/ {printf "client %s %d MB\n", $1, $2 / 1024}' "/proc/$client_pid/status"
[[ -n $core_pid ]] && echo "core resident memory: $(($(rss_kb "$core_pid") / 1024)) MB"
echo "load: $(uptime)"
echo "client log lines about failed requests (outside hosts are unreachable here):"
grep -iE "unreachable|timed? ?out|network|request.*(fail|error)|(fail|error).*(http|request|host)" "$work/client.log" \
  | grep -viE "TUN|tunwarden|system proxy|scutil|route:|no network information" | sort | uniq -c | sort -rn | head -20 || true
if [[ -n ${MEASURE_VERBOSE:-} ]]; then
  grep -E "APP|ipc" "$work/client.log" | tail -40 >&2
fi
