#!/usr/bin/env bash
# Renders every shipped icon and cursor, enlarged 4x without smoothing and labelled with its id,
# on one sheet for a person to look at: docs/artefacts/icons-contact-sheet.png (or $1).
# Needs ImageMagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/artefacts/icons-contact-sheet.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

n=0
for f in "$root"/resources/icons/*.png "$root"/resources/cursors/*.png; do
  [ -e "$f" ] || continue
  kind="$(basename "$(dirname "$f")")"
  name="$(basename "$f" .png)"
  n=$((n + 1))
  # A checkerboard shows which pixels are transparent.
  size="$(identify -format '%wx%h' "$f")"
  convert -size "$size" pattern:checkerboard "$f" -compose over -composite \
    -filter point -resize 400% "$work/$(printf '%03d' "$n")-${kind}-${name}.png"
done
[ "$n" -gt 0 ] || { echo "no icons or cursors found" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
montage "$work"/*.png -set label '%t' -label '%t' -pointsize 11 -tile 6x \
  -geometry '+12+12' -background white "$out"
echo "$out"
