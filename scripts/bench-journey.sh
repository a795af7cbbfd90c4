#!/usr/bin/env bash
# Builds the release configuration's journey benchmark and runs it on two cores: a photo of
# 3, 12 and 24 megapixels (or the sizes given, in megapixels) made into a 2D-to-3D document,
# each user step timed beside the bare algorithm doing the same work. Offscreen GL, the GL driver on two threads, and a private
# home with its XDG folders in a temporary folder, as the journeys run. The step table is
# printed last; the program's own messages go to $JOURNEY_LOG (default: the temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target bench_journey_2d_to_3d vx_resources
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
log="${JOURNEY_LOG:-$work/bench-journey.log}"
uptime
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3 12 24)
for m in "${sizes[@]}"; do
  # The journey's photo is 160 x 120; the scale gives m megapixels.
  scale="$(awk -v m="$m" 'BEGIN { printf "%.4f", sqrt(m * 1e6 / 19200) }')"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" \
    QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless LP_NUM_THREADS=2 \
    taskset -c 0,1 build/release/bin/bench_journey_2d_to_3d "$scale" 2>>"$log" |
    sed -n '/^2D-to-3D session/,$p'
done
uptime
