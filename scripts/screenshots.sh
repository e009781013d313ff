#!/usr/bin/env bash
# Writes a PNG of every menu screen: desktop (1280x720) into DIR, phone (--mobile, 780x360, the
# size of a phone held sideways in its own pixels) into DIR/phone. Each pass starts from a
# fresh preferences store, so the pictures show a new player with some money.
# Usage: scripts/screenshots.sh RACER DIR
set -euo pipefail
racer=${1:?usage: screenshots.sh RACER DIR}
dir=${2:?usage: screenshots.sh RACER DIR}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export SDL_VIDEODRIVER=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}
"$racer" --data-dir "$data/desktop" --log-level warning --width 1280 --height 720 --screenshots "$dir"
"$racer" --data-dir "$data/phone" --log-level warning --mobile --width 780 --height 360 --screenshots "$dir/phone"
echo "screenshots in $dir and $dir/phone"
