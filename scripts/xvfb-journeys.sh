#!/usr/bin/env bash
# A user's session with the real application (release build) on a virtual X server, driven by
# the real pointer and keyboard through xdotool, with a screenshot per step in docs/artefacts/
# (or the folder $1), all named journey-*-xvfb.png:
#   File > New 2D-to-3D Document with the photo's path typed into the file dialog; a click on
#   a tool of each group of the palette, then the separation brush again; the photo
#   separated by two brush strokes (foreground, then background after choosing its row in the
#   Layers window); depth mode, a turned view, a front view and the disc's depth painted with
#   the depth brush, the turned view again, a depth move drag in it and the depth rotate
#   tool's handles; the timeline opened from the Window menu and a
#   segment's end dragged; Ctrl+S with a typed name; the document window grabbed; Ctrl+Q; a
#   second start that opens the package again through File > Open and grabs the window once
#   more.
# A step that goes wrong is reported as "BROKEN: ..." and the run goes on, so that every
# screenshot is still taken; the script then ends with status 1.
# It prints whether the two grabs agree (ImageMagick's compare -metric AE) and whether the
# labels the real strokes saved are the ones the same strokes give through the tracker's
# scripts (test_journeys of the ci build, run headless on the saved package).
# Build first: `cmake --build --preset release --target lenticular-composer vx_resources` and
# `cmake --build --preset ci --target test_journeys`. Needs xvfb-run and ImageMagick; installs
# xdotool when it is missing (not part of CI).
#
# The virtual server runs no window manager: the script focuses windows itself where a person
# would click them, and moves a tool window that opens over another out of the way, as a
# person would drag it by its title.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
app="$root/build/release/bin/lenticular-composer"
checker="$root/build/ci/bin/test_journeys"
for needed in "$app" "$checker"; do
  if [ ! -x "$needed" ]; then
    echo "missing $needed: build it first" >&2
    exit 1
  fi
done
if ! command -v xdotool >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y xdotool; else sudo apt-get install -y xdotool; fi
fi
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime" "$work/pictures" "$work/docs"
chmod 700 "$work/runtime"
# The photo: a red disc on blue, 400 x 300, 8-bit RGB.
convert -size 400x300 'xc:rgb(40,90,200)' -fill 'rgb(230,60,30)' \
  -draw 'circle 200,150 200,60' -depth 8 -type TrueColor "$work/pictures/photo.tif"

export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export QT_QPA_PLATFORM=xcb OUT="$out" APP="$app" WORK="$work"

cat >"$work/session.sh" <<'SESSION'
set -u
n=0
# A wrong outcome: told, kept for the end, and the session goes on.
broken() { echo "BROKEN: $*" | tee -a "$WORK/broken"; }
shot() {
  n=$((n + 1))
  local file
  file="$(printf '%s/journey-%02d-%s-xvfb.png' "$OUT" "$n" "$1")"
  import -window root "$file"
  echo "shot: $(basename "$file")"
}
# Waits up to $2 seconds (10 by default) for a visible window whose title matches $1.
window() {
  local id
  for _ in $(seq 1 $((${2:-10} * 10))); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "no window '$1'" >&2
  return 1
}
gone() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
place() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.6}"; }
focus() { xdotool windowfocus --sync "$1"; sleep 0.3; }
# A press, the moves through the points "x,y ..." and a release at the last; the shot $2 is
# taken while the button is still down.
stroke() {
  local points=($1) first=1 p
  for p in "${points[@]}"; do
    xdotool mousemove "${p%,*}" "${p#*,}"
    if [ $first = 1 ]; then
      sleep 0.2
      xdotool mousedown 1
      first=0
    fi
    sleep 0.03
  done
  sleep 0.2
  shot "$2"
  xdotool mouseup 1
  sleep 2
}
# The photo's rectangle on the screen, inside the given window's pane: "left top width height".
picture_in() {
  place "$1"
  local grab="$WORK/grab.png" box
  import -window root "$grab"
  # Below the window's menu bar and buttons, down to the pane's bottom edge.
  box="$(convert "$grab" -crop "${WIDTH}x$((HEIGHT - 78))+$X+$((Y + 40))" +repage -fuzz 8% \
    -fill lime -opaque 'rgb(40,90,200)' -opaque 'rgb(230,60,30)' -fuzz 0 -fill black \
    +opaque lime -format '%@' info:)"
  local size="${box%%+*}" offset="${box#*+}"
  echo "$((X + ${offset%+*})) $((Y + 40 + ${offset#*+})) ${size%x*} ${size#*x}"
}
points() { # x0 y0 x1 y1 count: evenly spaced points of a segment
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v k="$5" 'BEGIN {
    for (i = 0; i <= k; ++i) printf "%d,%d ", a + (c - a) * i / k + 0.5, b + (d - b) * i / k + 0.5 }'
}
start_app() {
  "$APP" >>"$WORK/app.log" 2>&1 &
  app=$!
  menu="$(window '^Ambrel Carnelian$' 30)" || exit 1
  sleep 2
  # A start that found the program still running hands its files over and ends: the windows
  # are the other one's, and so would be nothing this script stops.
  if ! kill -0 "$app" 2>/dev/null; then
    broken "the start $app ended at once: another instance of the program is still running"
  fi
}
ended_within_10s() {
  for _ in $(seq 1 100); do
    kill -0 "$app" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# SIGTERM, as a desktop ends a program. One that outlives it by 10 s is reported with the
# state the kernel gives it and killed outright, so that the run goes on.
stop_app() {
  kill "$app" 2>/dev/null || broken "no process $app to end"
  if ! ended_within_10s; then
    broken "the program outlived SIGTERM by 10 s:"
    grep -E '^(State|SigBlk|SigIgn|SigCgt)' "/proc/$app/status"
    echo "waiting in: $(cat "/proc/$app/wchan" 2>/dev/null)"
    kill -KILL "$app"
  fi
  wait "$app" || true
}
quit_app() {
  focus "$1"
  xdotool key ctrl+q
  if ! ended_within_10s; then
    broken "the program did not quit on Ctrl+Q"
    shot quit-refused
    stop_app
  else
    wait "$app" || true
  fi
}
# The document window alone, after the tool windows that overlap it moved aside.
grab_document() {
  local doc="$1" player
  if player="$(window '^Player Controls$' 1 2>/dev/null)"; then
    xdotool windowmove "$player" 1380 900
  fi
  sleep 1
  import -window "$doc" "$OUT/journey-document-$2-xvfb.png"
  echo "shot: journey-document-$2-xvfb.png"
}

# --- first session --------------------------------------------------------------------------
start_app
shot start
palette="$(window '^Toolbar$')" || broken "no tool palette"

focus "$menu"
place "$menu"
click $((X + 20)) $((Y + 10)) 1
shot file-menu
click $((X + 114)) $((Y + 51)) 1
# A new document is first shaped in Document Settings: Return takes the settings as shown.
settings="$(window '^Document Settings$')" || exit 1
focus "$settings"
shot document-settings
xdotool key Return
dialog="$(window '^Open$')" || exit 1
focus "$dialog"
xdotool type --delay 15 "$WORK/pictures/photo.tif"
shot file-dialog
xdotool key Return
layering="$(window '^2D to 3D Layer' 30)" || exit 1
sleep 3
shot layering-window
# One tool of each group of the palette: arcball, hand, rectangle selection, lasso, add
# pixels, depth move; then the separation brush, which must come back after them.
place "$palette"
for tool in view:21:21 hand:50:21 selection:21:145 lasso:21:211 pixels:21:249 depth:21:317 \
  brush:21:183; do
  IFS=: read -r name dx dy <<<"$tool"
  click $((X + dx)) $((Y + dy))
  shot "palette-$name"
done
read -r L T W H <<<"$(picture_in "$layering")"
echo "the photo lies at $L,$T, ${W}x$H on the screen"

# Foreground: down the middle of the disc.
focus "$layering"
fg="$(points $((L + W / 2)) $((T + H * 3 / 10)) $((L + W / 2)) $((T + H * 7 / 10)) 18)"
stroke "$fg" foreground-stroke
shot separated-foreground
# Background: its row (the lower one, "Sub-layer 1") in the Layers window, then a stroke down
# the left of the photo.
layers="$(window '^Layers$')" || broken "no Layers window"
place "$layers"
click $((X + 121)) $((Y + 68))
focus "$layering"
bg="$(points $((L + W * 12 / 100)) $((T + H / 10)) $((L + W * 12 / 100)) $((T + H * 9 / 10)) 32)"
stroke "$bg" background-stroke
shot separated-background

# Depth mode, the depth brush, a front view, the disc's row, a stroke across the disc.
place "$layering"
click $((X + 37)) $((Y + 31)) 2
shot depth-mode
if viewpoint="$(window '^View Point Controls$' 2)"; then
  xdotool windowmove "$viewpoint" 1380 600
  sleep 0.5
fi
# The turned view ("Model") before and after painting tells whether the depth moved.
click $((1380 + 15)) $((600 + 17)) 1.5
shot depth-turned-before
place "$palette"
click $((X + 50)) $((Y + 345))
click $((1380 + 127)) $((600 + 17)) 1.5
place "$layers"
click $((X + 121)) $((Y + 38))
shot depth-front-view
focus "$layering"
depth="$(points $((L + W * 35 / 100)) $((T + H / 2)) $((L + W * 65 / 100)) $((T + H / 2)) 24)"
stroke "$depth" depth-stroke
shot depth-painted
click $((1380 + 15)) $((600 + 17)) 1.5
shot depth-turned-after
turned="$(ls "$OUT"/journey-*-depth-turned-*-xvfb.png)"
differ="$(compare -metric AE $turned null: 2>&1)"
echo "turned view before and after the depth stroke: $differ pixels differ"
[ "$differ" != 0 ] || broken "the depth stroke changed nothing in the turned view"
# In the turned view: the depth move tool dragged sideways across the disc (shot while the
# button is down, then after the release), and the depth rotate tool's handles.
place "$palette"
click $((X + 21)) $((Y + 317))
place "$layering"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
focus "$layering"
stroke "$(points $cx $cy $((cx - 60)) $cy 12)" depth-move-dragging
shot depth-moved
place "$palette"
click $((X + 21)) $((Y + 345))
shot depth-rotate-tool
place "$layering"
click $((X + WIDTH - 51)) $((Y + HEIGHT - 14)) 1.5
gone '^2D to 3D Layer' || broken "the layering window stayed after Done"

# The timeline from the Window menu; a click selects the segment, then its end handle is
# dragged two views to the left.
doc="$(window '^Untitled-1')" || exit 1
focus "$doc"
place "$doc"
click $((X + 198)) $((Y + 10)) 1
shot window-menu
if xdotool search --onlyvisible --name '^Timeline$' >/dev/null 2>&1; then
  xdotool key Escape
else
  click $((X + 223)) $((Y + 117)) 1
fi
timeline="$(window '^Timeline$')" || exit 1
place "$timeline"
view=53
row=$((Y + 43))
last=$((X + 151 + 10 * view - 5))
shot timeline
click $((X + 151 + 4 * view + view / 2)) "$row"
stroke "$(points "$last" "$row" $((last - 2 * view)) "$row" 12)" timeline-dragging
shot timeline-dragged

# Ctrl+S, a typed name.
focus "$doc"
xdotool key ctrl+s
if save="$(window '^Save' 10)"; then
  focus "$save"
  xdotool key ctrl+a
  xdotool type --delay 15 "$WORK/docs/journey.ldoc"
  shot save-dialog
  xdotool key Return
  sleep 3
else
  broken "Ctrl+S opened no save dialog"
  shot save-refused
fi
doc="$(window '^journey' 10)" || {
  broken "the document window's title did not follow the save"
  exit 1
}
grab_document "$doc" before-quit
shot saved
quit_app "$doc"
printf '%s' "$L,$T,$W,$H" >"$WORK/picture"
printf '%s' "-:$fg;1:$bg" >"$WORK/strokes"

# --- second session -------------------------------------------------------------------------
start_app
shot second-start
if ! doc="$(window '^journey' 3 2>/dev/null)"; then
  focus "$menu"
  place "$menu"
  click $((X + 20)) $((Y + 10)) 1
  click $((X + 114)) $((Y + 141)) 1
  dialog="$(window '^Open$')" || exit 1
  focus "$dialog"
  xdotool type --delay 15 "$WORK/docs/journey.ldoc"
  shot open-dialog
  xdotool key Return
  # The first Return may only take the name the completion list offers.
  sleep 1
  if xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1; then
    xdotool key Return
  fi
  doc="$(window '^journey' 30)" || doc=""
fi
if [ -n "$doc" ]; then
  sleep 3
  grab_document "$doc" after-reopen
  shot reopened
  quit_app "$doc"
else
  broken "the saved document did not open again"
  shot reopen-failed
  stop_app
fi
SESSION

status=0
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/session.sh" || status=$?
if [ "$status" -ne 0 ]; then
  echo "BROKEN: the session ended early (status $status)" | tee -a "$work/broken"
fi

before="$out/journey-document-before-quit-xvfb.png"
after="$out/journey-document-after-reopen-xvfb.png"
if [ -f "$before" ] && [ -f "$after" ]; then
  differ="$(compare -metric AE "$before" "$after" null: 2>&1 || true)"
  echo "document window before quit and after reopen: $differ pixels differ"
  [ "$differ" = 0 ] || echo "BROKEN: the reopened document looks different" >>"$work/broken"
fi
if [ -d "$work/docs/journey.ldoc" ]; then
  # Headless: the checker makes its own windows offscreen.
  if VX_XVFB_PACKAGE="$work/docs/journey.ldoc" VX_XVFB_PHOTO="$work/pictures/photo.tif" \
    VX_XVFB_PICTURE="$(cat "$work/picture")" VX_XVFB_STROKES="$(cat "$work/strokes")" \
    QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless ASAN_OPTIONS=detect_leaks=0 \
    "$checker" --gtest_also_run_disabled_tests \
    --gtest_filter='XvfbCheck.DISABLED_RealStrokesGiveTheScriptedLabels' >"$work/check.log" 2>&1; then
    echo "real-mouse strokes against scripted strokes: same labels"
  else
    echo "real-mouse strokes against scripted strokes: DIFFERENT (the checker's output follows)"
    echo "BROKEN: the real strokes gave other labels" >>"$work/broken"
  fi
  grep -E '^labels:|Failure|Expected|Which is|step:' "$work/check.log" || tail -20 "$work/check.log"
else
  echo "no saved package: the labels were not checked"
  echo "BROKEN: no saved package" >>"$work/broken"
fi
if [ -s "$work/broken" ]; then
  echo "broken steps:"
  cat "$work/broken"
  exit 1
fi
