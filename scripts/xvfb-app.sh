#!/usr/bin/env bash
# Starts the real application (release build) on a virtual X server and keeps screenshots for
# a person to look at, in docs/artefacts/ (or the folder $1): the splash, the start-up with its
# tool windows, the File, Window and Help menus, the About window and the Preferences dialog
# opened with Ctrl+, from the keyboard (once at start and once after About). It prints whether
# each keyboard request opened the dialog and ends with status 1 when one did not. Needs
# xvfb-run, xdotool and ImageMagick's import; build first with
# `cmake --build --preset release --target lenticular-composer vx_resources`.
#
# The virtual server runs no window manager: nothing gives the keyboard focus back when a
# window closes, so the script focuses the application window itself where a person would
# click it.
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
  failed=0
  shot() { import -window root "$OUT/$1"; echo "$OUT/$1"; }
  # Ctrl+, and whether the Preferences dialog came; Escape closes it again.
  preferences_by_key() {
    xdotool key ctrl+comma
    sleep 1
    if xdotool search --onlyvisible --name "^Ambrel Preferences$" >/dev/null 2>&1; then
      echo "Ctrl+, $1: the Preferences dialog opened"
    else
      echo "BROKEN: Ctrl+, $1: nothing opened"
      failed=1
    fi
  }
  "$ROOT/build/release/bin/lenticular-composer" &
  app=$!
  sleep 1.5
  shot app-splash-xvfb.png
  sleep 3.5
  win=$(xdotool search --sync --onlyvisible --name "^Ambrel Carnelian$" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot app-xvfb.png

  xdotool windowfocus --sync "$win"
  preferences_by_key "at start"
  shot app-preferences-xvfb.png
  xdotool key Escape
  sleep 0.5

  # The menus: File first, Window fifth, Help last, in the window'"'"'s own menu bar.
  xdotool mousemove $((X + 20)) $((Y + 10)) click 1
  sleep 0.7
  shot app-menus-xvfb.png
  xdotool key Escape
  sleep 0.3
  xdotool mousemove $((X + 197)) $((Y + 10)) click 1
  sleep 0.7
  shot app-window-menu-xvfb.png
  xdotool key Escape
  sleep 0.3
  xdotool mousemove $((X + 249)) $((Y + 10)) click 1
  sleep 0.7
  shot app-help-menu-xvfb.png
  xdotool key Down Down Return
  sleep 1
  shot app-about-xvfb.png
  xdotool mousemove 800 500 click 1
  sleep 0.5
  # After About the keys go where the focus went back to.
  preferences_by_key "after About"
  xdotool key Escape
  sleep 0.5

  # F7 hides the information window and brings it back.
  xdotool windowfocus --sync "$win"
  xdotool key F7
  sleep 0.5
  shot app-f7-hidden-xvfb.png
  xdotool key F7
  sleep 0.5
  kill "$app"
  wait "$app" || true
  exit "$failed"
'
