#!/usr/bin/env bash
# Builds the client and starts it. On Linux a development build signs in to
# the demo panel, started beside the client and stopped with it (set
# MELVORA_DEMO_PANEL=0 to talk to the real service instead).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT

# Off a Mac the system proxy and DNS are switched through the stand-in for
# the macOS tools, which keeps its own model of one Wi-Fi service.
tools_bin=$build/bin/macos-tools-standin
if [[ $(uname -s) != Darwin && -z ${MELVORA_MACOS_TOOLS_DIR:-} && -x $tools_bin ]]; then
  "$tools_bin" --link "$state/tools" >/dev/null
  export MELVORA_MACOS_TOOLS_DIR=$state/tools
  export MELVORA_MACOS_STANDIN_STATE=$state/mac-state.json
  off='{"enabled": false, "server": "", "port": 0, "authenticated": false}'
  cat >"$MELVORA_MACOS_STANDIN_STATE" <<JSON
{"defaultInterface": "en0", "services": [{"name": "Wi-Fi", "enabled": true, "device": "en0",
  "hardwarePort": "Wi-Fi", "bypass": [], "dns": [],
  "proxies": {"webproxy": $off, "securewebproxy": $off, "socksfirewallproxy": $off}}]}
JSON
fi

panel_bin=$build/bin/melvora-demo-panel
# The demo account's tokens live in the demo's own folder beside the client's
# data, so a second run finds the user still signed in.
panel_state=${MELVORA_DEMO_PANEL_STATE:-$HOME/.local/share/melvora-demo-panel/state.json}
if [[ $(uname -s) == Linux && ${MELVORA_DEMO_PANEL:-1} != 0 && -x $panel_bin ]]; then
  panel_args=(--env-file "$state/panel.env" --parent-pid $$ --state-file "$panel_state")
  # MELVORA_DEMO_ROUTES_MISSING=1 serves the subscription without its groups,
  # so the route-load notice with its reload offer shows on Home.
  [[ ${MELVORA_DEMO_ROUTES_MISSING:-0} == 1 ]] && panel_args+=(--routes-missing)
  "$panel_bin" "${panel_args[@]}" &
  panel=$!
  trap 'kill "$panel" 2>/dev/null || true; rm -rf "$state"' EXIT
  # The panel writes its address and CA once it listens.
  for _ in $(seq 300); do
    [[ -f $state/panel.env ]] && break
    kill -0 "$panel" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -f $state/panel.env ]]; then
    set -a
    # shellcheck source=/dev/null
    . "$state/panel.env"
    set +a
  else
    echo "run.sh: the demo panel did not start; the client talks to the real service" >&2
  fi
fi
"$build/bin/Melvora" "$@"
