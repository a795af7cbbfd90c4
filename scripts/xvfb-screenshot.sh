#!/usr/bin/env bash
# Shows the framework's windows built in code on a virtual X server (xcb, not offscreen),
# checks their geometry and Window-menu state there, and keeps a screenshot for a person to
# look at: docs/artefacts/windows-xvfb.png (or $1). Needs xvfb-run and ImageMagick's import;
# the ci build must exist (cmake --build --preset ci --target test_ui).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts/windows-xvfb.png}"
mkdir -p "$(dirname "$out")"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_SHOWCASE_OUT="$out" \
  ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$root/build/ci/bin/test_ui" --gtest_filter='XvfbShowcase.*'
echo "$out"
