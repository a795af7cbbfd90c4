#!/usr/bin/env bash
# Photographs the layering window with a two-colour 2D-to-3D layer on a virtual X server, in
# separation and depth mode, into docs/artefacts/ (or the folder $1). Uses the application's
# drawing tests of the ci build: `cmake --build --preset ci --target test_app_gl` first.
# Needs xvfb-run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_DOCWIN_SHOTS="$out"
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/ci/bin/test_app_gl" \
  --gtest_filter='LayeringPaneTest.BothModesShowTheColoursWhereThePictureHasThem'
ls "$out"/layering-window-*-xvfb.png
