#!/usr/bin/env bash
# Shows an alert, the file dialog (with a document package in its folder) and the progress
# window on a virtual X server (xcb, not offscreen) and keeps screenshots for a person to look
# at, in docs/artefacts/ (or the folder $1). xdotool clicks another window while an operation
# is still hidden: the click must wait for its end. Needs xvfb-run, ImageMagick's import and
# xdotool; the ci build must exist (cmake --build --preset ci --target test_ui).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts}"
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_DIALOGS_OUT="$out" \
  ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$root/build/ci/bin/test_ui" --gtest_filter='XvfbDialogs.*'
ls "$out"/alert-xvfb.png "$out"/file-dialog-xvfb.png "$out"/progress-xvfb.png
