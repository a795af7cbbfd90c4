#!/usr/bin/env bash
# Checks that every text of every window fits its control with the font engine of a virtual X
# server (xcb, not offscreen), and photographs the Document Settings dialog and the Unsaved
# Documents window there into docs/artefacts/ (or the folder $1), for a person to look at.
# Needs xvfb-run and ImageMagick's import; build first with
# `cmake --build --preset ci --target test_app`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/artefacts}")"
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_TEXT_FIT_SHOTS="$out"
export ASAN_OPTIONS=detect_leaks=0 EGL_PLATFORM=surfaceless
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/ci/bin/test_app" \
  --gtest_filter='TextFitTest.*'
ls "$out"/document-settings-xvfb.png "$out"/unsaved-documents-xvfb.png
