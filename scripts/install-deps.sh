#!/usr/bin/env bash
# Installs the Debian packages the game, the room server and the tests need.
# Skips apt entirely when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libimgui-dev libstb-dev libbullet-dev libopenal-dev libenet-dev
  libsqlite3-dev nlohmann-json3-dev fonts-dejavu-core libgl1-mesa-dri libegl-mesa0
  libopengl-dev libegl-dev libgl-dev libhiredis-dev redis-server
  xvfb xauth x11-apps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: apt-get not found; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "install-deps: not root and no sudo; run as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get update -q >/dev/null || \
   ! $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "install-deps: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
