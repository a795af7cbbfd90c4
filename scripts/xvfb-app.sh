#!/usr/bin/env bash
# Starts the real application (release build) on a virtual X server, waits for its window and
# keeps a screenshot for a person to look at: docs/artefacts/app-xvfb.png (or $1). Needs
# xvfb-run and ImageMagick's import; build first with
# `cmake --build --preset release --target lenticular-composer vx_resources`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts/app-xvfb.png}"
mkdir -p "$(dirname "$out")"
runtime="$(mktemp -d)"
home="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime" "$home"' EXIT
export XDG_RUNTIME_DIR="$runtime" HOME="$home" QT_QPA_PLATFORM=xcb OUT="$out" ROOT="$root"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$ROOT/build/release/bin/lenticular-composer" &
  app=$!
  sleep 3
  import -window root "$OUT"
  kill "$app"
  wait "$app" || true
'
echo "$out"
