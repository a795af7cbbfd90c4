#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each fuzz target in turn for the given time.
#
#   scripts/fuzz.sh [seconds per target (default 120)] [target...]
#
# Targets: tiff jpeg psd importer movie xml (default: all). Each run starts from the kept
# inputs in tests/fuzz-corpus/<target>/ and grows a working corpus in build/fuzz/corpus/
# (not kept). An input that makes a target fail is written into tests/fuzz-corpus/<target>/
# as crash-*, leak-*, oom-* or timeout-*: keep it, and until the fault is mended list it in
# tests/fuzz-corpus/known-failures.txt so the replay test (ctest label fuzz) passes.
#
# Needs clang-14 and its run-time libraries (Debian: clang-14 libclang-rt-14-dev); ./test.sh
# does not build the fuzzers, so scripts/install-deps.sh does not install them.
# FUZZ_JOBS (default 1) runs that many targets side by side; FUZZ_ARGS adds libFuzzer flags.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-120}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(tiff jpeg psd importer movie xml)

for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 1; }
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi

logs=build/fuzz/logs
mkdir -p "$logs"
run_one() {
  local target="$1"
  local kept="tests/fuzz-corpus/$target"
  local work="build/fuzz/corpus/$target"
  mkdir -p "$work" "$kept"
  # -timeout: a read that takes seconds on a file of a few kilobytes is a fault of its own.
  # -rss_limit_mb: the readers cap pictures well below this for fuzzing.
  build/fuzz/bin/fuzz_"$target" "$work" "$kept" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$kept/" ${FUZZ_ARGS:-} \
    >"$logs/$target.log" 2>&1 && status=0 || status=$?
  local execs cov
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$logs/$target.log" | tail -1 || true)
  echo "$target: exit $status, ${execs:-?} executions, ${cov:-no coverage line} (log: $logs/$target.log)"
}

jobs_at_once="${FUZZ_JOBS:-1}"
for target in "${targets[@]}"; do
  run_one "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do
    wait -n || true
  done
done
wait
