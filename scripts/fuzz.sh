#!/usr/bin/env bash
# Runs every fuzz target for a given number of seconds and fails on any
# finding (a crash, a sanitizer report, a leak, a hang or running out of
# memory). Needs clang; builds the targets in build-fuzz (or $MORVEX_FUZZ_BUILD_DIR).
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and
# writes what it finds into a scratch folder; the seeds are left as they
# are unless MORVEX_FUZZ_MERGE=1, which merges inputs that reach new code
# into them. Findings are kept in the scratch folder named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${MORVEX_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${MORVEX_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang is needed (apt-get install clang)" >&2
  exit 2
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DMORVEX_FUZZ=ON -DMORVEX_UI=OFF -DMORVEX_BENCH=OFF -DBUILD_TESTING=OFF \
  "${launcher[@]}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  configured=$(ninja -C "$build" -t targets all)
  for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    # A target whose libraries are missing is not configured.
    if grep -q "^fuzz/$name:" <<<"$configured"; then targets+=("$name"); fi
  done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvex-fuzz.XXXXXX")
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=()
printf '%-16s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result > "$scratch/summary"
for name in "${targets[@]}"; do
  seeds=fuzz/corpus/$name
  mkdir -p "$seeds" "$scratch/$name" "$scratch/artifacts"
  log=$scratch/$name.log
  result=ok
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$scratch/artifacts/$name-" \
      "$scratch/$name" "$seeds" >"$log" 2>&1; then
    result=FAILED
    failed+=("$name")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  printf '%-16s %12s %8s %8s %8s  %s\n' "$name" "${runs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "$result" \
    >> "$scratch/summary"
  if [ "$result" != ok ]; then
    grep -m1 -E 'ERROR|runtime error|SUMMARY|deadly signal|timeout' "$log" >&2 || true
  fi
  if [ "${MORVEX_FUZZ_MERGE:-0}" = 1 ] && [ "$result" = ok ]; then
    "$build/fuzz/$name" -merge=1 "$seeds" "$scratch/$name" >/dev/null 2>&1
  fi
done
cat "$scratch/summary"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}; inputs and logs in $scratch" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${#targets[@]} targets (${seconds} s each); logs in $scratch"
