#!/usr/bin/env bash
# Shows a data-browser list (text, check-box and owner-drawn columns) on a virtual X server
# (xcb, not offscreen) and drags one of its rows onto another with the X server's own pointer,
# driven by xdotool. Screenshots for a person to look at go to docs/artefacts/ (or the folder
# $1): the list, the list during the drag, and after the drop; then a row dragged onto an
# owner-drawn cell with the cell's outline under the pointer, and drags whose list owner, then
# whose list, goes while they are under way. Installs xdotool (and ImageMagick for import) when missing; the ci
# build must exist (cmake --build --preset ci --target test_ui).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts}"
mkdir -p "$out"
if ! command -v xdotool >/dev/null || ! command -v import >/dev/null ||
  ! command -v xvfb-run >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends xdotool imagemagick xvfb xauth
fi
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb VX_BROWSER_OUT="$out" \
  ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$root/build/ci/bin/test_ui" \
  --gtest_filter='DataBrowserTest.Xvfb*:OwnerDrawnCellTest.Xvfb*'
ls "$out"/data-browser-xvfb.png "$out"/data-browser-drag-xvfb.png \
  "$out"/data-browser-dropped-xvfb.png "$out"/data-browser-outline-xvfb.png \
  "$out"/data-browser-owner-gone-xvfb.png "$out"/data-browser-list-gone-xvfb.png
