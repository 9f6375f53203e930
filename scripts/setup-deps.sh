#!/usr/bin/env bash
# Installs the Debian packages the client, its tests and benchmarks need.
# Skips what is installed already; never asks.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git clang-format
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-webchannel-dev qt6-translations-l10n qt6-qpa-plugins
  qt6-declarative-dev
  # the avatar pictures are WebP
  qt6-image-formats-plugins
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev libxkbcommon-dev
  # libraries
  qcoro-qt6-dev libqscintilla2-qt6-dev libyaml-cpp-dev libyaml-dev nlohmann-json3-dev libtsl-ordered-map-dev
  libquazip1-qt6-dev libzxing-dev libicu-dev qtkeychain-qt6-dev libssl-dev libexpected-dev
  # X11 key grabs for global hot keys
  libx11-dev libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool
  # fonts
  fonts-roboto fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-jetbrains-mono
  fonts-material-design-icons-iconfont
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
