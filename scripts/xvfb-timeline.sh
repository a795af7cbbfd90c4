#!/usr/bin/env bash
# Drags a timeline row with the real pointer on a virtual X server and photographs the
# timeline (three layers with effects, before and after the drag), the Player Controls and
# the Lenticular Image Info windows into docs/artefacts/ (or the folder $1). Uses the
# application's GL tests of the ci build: `cmake --build --preset ci --target test_app_gl`
# first. Needs xvfb-run and xdotool; installs xdotool when it is missing (not part of CI).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
mkdir -p "$out"
if ! command -v xdotool >/dev/null; then
  sudo apt-get install -y xdotool
fi
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_TIMELINE_SHOTS="$out"
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/ci/bin/test_app_gl" \
  --gtest_filter='TimelineOnScreenTest.*'
ls "$out"/timeline-xvfb.png "$out"/timeline-after-drag-xvfb.png \
  "$out"/player-controls-xvfb.png "$out"/lenticular-image-info-xvfb.png
