#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
# Tests labelled "gui" run under a virtual X server. MORVEX_SANITIZE=1 runs
# it with address and undefined-behaviour checks; MORVEX_SANITIZE=thread
# builds the test programs with thread checks (in build-tsan) and runs them
# whole, the window tests under a virtual X server. Without checks every
# test program runs with a 1 MB stack (the size a secondary thread gets).
# Warnings fail the build; ccache is used when present. MORVEX_JOBS limits
# the build and test jobs (all cores by default); MORVEX_UNITY=1 compiles
# the libraries in batches of sources (a unity build: less CPU for a clean
# build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${MORVEX_BUILD_DIR:-build}
jobs=${MORVEX_JOBS:-$(nproc)}
# MORVEX_SANITIZE=1: the same suite built with address and undefined-
# behaviour checks, in a build folder of its own; any report fails a test.
sanitize=()
if [ "${MORVEX_SANITIZE:-0}" = thread ]; then
  build=${MORVEX_BUILD_DIR:-build-tsan}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp}
  # A test that expects the program to end runs it in a fresh process, not
  # in a fork of one with threads (the checker cannot follow those).
  export GTEST_DEATH_TEST_STYLE=threadsafe
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WERROR=ON -DMORVEX_TSAN=ON \
    -DMORVEX_UNITY="$([ "${MORVEX_UNITY:-0}" = 1 ] && echo ON || echo OFF)" "${launcher[@]}"
  # Every test program runs whole (passes, booleans, reduction, normals,
  # the undo exchange, list orders, picks, the error state, records read in
  # slices, packages, movies and frame jobs run on several threads, and the
  # window tests with their hover, recent-file and frame-job threads); any
  # report fails it. The window tests run under a virtual X server; what the
  # GL driver and the toolkit's libraries do on their own threads is left
  # out by scripts/tsan.supp, our code never.
  programs=(test_core test_mesh test_scene test_formats test_anim test_view test_tools)
  windows=(test_app test_ui test_wx)
  cmake --build "$build" -j "$jobs" --target "${programs[@]}" "${windows[@]}"
  # These builds also check that element pools are used only on the
  # model's thread (core/CvThreadChecks.h): a report of it fails the run.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  for name in "${programs[@]}" "${windows[@]}"; do
    program=$(find "$build" -name "$name" -type f -perm -u+x | head -n 1)
    echo "== $name (thread checks)"
    case " ${windows[*]} " in
      *" $name "*) xvfb-run -a "$program" 2>&1 | tee "$log" ;;
      *) "$program" 2>&1 | tee "$log" ;;
    esac
    # The tests of the check itself make such reports on purpose.
    if awk '/^\[ RUN      \] /{test=$4} /element pool used off the model.s thread/ && test !~ /^CvThreadChecksTest\./{found=1} END{exit !found}' "$log"; then
      echo "$name: an element pool was used off the model's thread" >&2
      exit 1
    fi
  done
  exit 0
fi
if [ "${MORVEX_SANITIZE:-0}" = 1 ]; then
  build=${MORVEX_BUILD_DIR:-build-sanitize}
  sanitize=(-DMORVEX_SANITIZE=ON)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
fi
bash scripts/check_layers.sh
unity=(-DMORVEX_UNITY=OFF)
if [ "${MORVEX_UNITY:-0}" = 1 ]; then unity=(-DMORVEX_UNITY=ON); fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WERROR=ON "${launcher[@]}" "${sanitize[@]}" "${unity[@]}"
cmake --build "$build" -j "$jobs"
root=$PWD
cd "$build"
# Every program runs with a 1 MB stack (the checked builds need more for
# the same depth): no search or walk over the data may need more.
if [ "${MORVEX_SANITIZE:-0}" = 0 ]; then ulimit -s 1024; fi
ctest -LE gui --output-on-failure -j "$jobs"
# The window tests run a suite a process, side by side on virtual displays
# of their own, a display to each program while it runs.
if ctest -N -L gui | grep -q "Total Tests: [1-9]"; then
  lanes=$(( jobs < 4 ? jobs : 4 ))
  bash "$root/scripts/with_displays.sh" "$lanes" ctest -L gui --output-on-failure -j "$lanes"
fi
