#!/usr/bin/env bash
# Builds the client and starts it. On Linux a development build signs in to
# the demo panel, started beside the client and stopped with it (set
# MELVORA_DEMO_PANEL=0 to talk to the real service instead).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"

panel_bin=$build/bin/melvora-demo-panel
if [[ $(uname -s) == Linux && ${MELVORA_DEMO_PANEL:-1} != 0 && -x $panel_bin ]]; then
  state=$(mktemp -d)
  "$panel_bin" --env-file "$state/panel.env" --parent-pid $$ &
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
