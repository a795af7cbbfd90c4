#!/usr/bin/env bash
# Starts the real application (release build) on a virtual X server and keeps screenshots for
# a person to look at, in docs/artefacts/ (or the folder $1): the splash, the application
# window with its File menu open, the About window and the Preferences dialog. Needs xvfb-run,
# xdotool and ImageMagick's import; build first with
# `cmake --build --preset release --target lenticular-composer vx_resources`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts}"
mkdir -p "$out"
runtime="$(mktemp -d)"
home="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime" "$home"' EXIT
export XDG_RUNTIME_DIR="$runtime" HOME="$home" QT_QPA_PLATFORM=xcb OUT="$out" ROOT="$root"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  shot() { import -window root "$OUT/$1"; echo "$OUT/$1"; }
  "$ROOT/build/release/bin/lenticular-composer" &
  app=$!
  sleep 1.5
  shot app-splash-xvfb.png
  sleep 3
  win=$(xdotool search --sync --name "^Ambrel Carnelian$" | head -1)
  xdotool windowactivate --sync "$win" || true
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot app-xvfb.png
  # The File menu: the first title of the window'"'"'s menu bar.
  xdotool mousemove $((X + 20)) $((Y + 10)) click 1
  sleep 0.7
  shot app-menus-xvfb.png
  xdotool key Escape
  sleep 0.3
  # Help is the last menu; its second item is About.
  xdotool mousemove $((X + 250)) $((Y + 10)) click 1
  sleep 0.7
  shot app-help-menu-xvfb.png
  xdotool key Down Down Return
  sleep 1
  shot app-about-xvfb.png
  xdotool mousemove 800 500 click 1
  sleep 0.5
  xdotool windowactivate --sync "$win" || true
  xdotool key ctrl+comma
  sleep 1
  shot app-preferences-xvfb.png
  kill "$app"
  wait "$app" || true
'
