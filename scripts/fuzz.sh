#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang into build-fuzz/, replays into each target its
# big inputs (megabytes of empty lines, one long line, huge messages: made afresh by
# make_fuzz_seeds) and its corpus (fuzz/corpus/<target>/), then fuzzes each for the given
# seconds (default 15). A line per target gives its executions a second. Inputs that add
# coverage go into a scratch copy of the corpus, not into the repository; a crash or a
# time-out stops the script with the input kept in build-fuzz/artifacts/.
#   scripts/fuzz.sh [seconds] [target...]
#   NORVE_FUZZ_MERGE=1 scripts/fuzz.sh 600   also merges what was found into fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
shift || true
root="$PWD"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNORVE_FUZZ=ON -DNORVE_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p build-fuzz/artifacts build-fuzz/logs
if ! cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" make_fuzz_seeds >build-fuzz/logs/build.log 2>&1; then
  grep -E 'error|Error' build-fuzz/logs/build.log >&2 || tail -20 build-fuzz/logs/build.log >&2
  exit 1
fi
# Runs one target with the given options, its output in build-fuzz/logs/; a failure shows the
# end of the log and stops the script.
run_target() {
  local target="$1" log="$root/build-fuzz/logs/$1.log"
  shift
  if ! "$root/build-fuzz/$target" -artifact_prefix="$root/build-fuzz/artifacts/$target-" "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "$target failed; the input is in build-fuzz/artifacts/, the log in $log" >&2
    exit 1
  fi
}
# The big inputs, on the memory file system where there is one; removed at the end.
seeds_parent=/dev/shm
[ -d "$seeds_parent" ] && [ -w "$seeds_parent" ] || seeds_parent="${TMPDIR:-/tmp}"
seeds="$(mktemp -d "$seeds_parent/norve-fuzz-seeds-XXXXXX")"
trap 'rm -rf "$seeds"' EXIT
"$root/build-fuzz/make_fuzz_seeds" "$seeds"
for target in "${targets[@]}"; do
  big=""
  if [ -d "$seeds/$target" ]; then
    started=$(date +%s%N)
    # Replayed whole: no length limit short of them, and time for megabytes under the sanitizers.
    run_target "$target" -runs=0 -max_len=$((20 << 20)) -rss_limit_mb=4096 -timeout=120 "$seeds/$target"
    big="$(ls "$seeds/$target" | wc -l) big inputs of up to $(( ($(ls -S -l "$seeds/$target" | awk 'NR==2 {print $5}') + (1 << 20) - 1) >> 20 )) MB replayed in $(( ($(date +%s%N) - started) / 1000000 )) ms;"
  fi
  corpus="$root/fuzz/corpus/$target"
  scratch="$root/build-fuzz/corpus/$target"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # The targets change their current directory, so every path handed over is absolute.
  run_target "$target" -runs=0 "$corpus"
  run_target "$target" -max_total_time="$seconds" -max_len=8192 -timeout=25 -print_final_stats=1 \
      "$scratch" "$corpus"
  log="$root/build-fuzz/logs/$target.log"
  echo "$target: $big corpus of $(ls "$corpus" | wc -l) replayed;" \
       "$(grep -oE 'number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+') executions in ${seconds}s" \
       "($(grep -oE 'average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+') exec/s)," \
       "$(grep -E 'DONE' "$log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1)"
  if [ "${NORVE_FUZZ_MERGE:-0}" = 1 ]; then
    "$root/build-fuzz/$target" -merge=1 -max_len=8192 "$corpus" "$scratch" >>"$log" 2>&1
  fi
done
