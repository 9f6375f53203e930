#!/usr/bin/env bash
# Builds everything and runs every test. Tests that need a display run on
# Qt's offscreen platform; screenshot tests get a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVORA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "${MELVORA_JOBS:-$(nproc)}" "$@"
