#!/usr/bin/env bash
# Builds the client and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"
exec "$build/bin/Melvora" "$@"
