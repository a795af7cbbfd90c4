#!/usr/bin/env bash
# Photographs the Layers window beside the document window of a 2D-to-3D layer on a virtual
# X server into docs/artefacts/layers-window-xvfb.png (or the folder $1). Uses the GL tests
# of the application in the ci build: `cmake --build --preset ci --target test_app_gl` first.
# Needs xvfb-run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_LAYERS_SHOTS="$out"
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/ci/bin/test_app_gl" \
  --gtest_filter='LayersWindowTest.OnScreenBesideTheDocumentWindow'
ls "$out"/layers-window-xvfb.png
