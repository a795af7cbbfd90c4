#!/usr/bin/env bash
# Photographs the document window with a two-colour picture layer on a virtual X server, in
# view and model mode, into docs/artefacts/ (or the folder $1). Uses the application tests
# of the ci build: `cmake --build --preset ci --target test_app` first. Needs xvfb-run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_DOCWIN_SHOTS="$out"
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/ci/bin/test_app" \
  --gtest_filter='DocCommandsTest.PaneFrameShowsThePictureUpright'
ls "$out"/document-window-*-xvfb.png
