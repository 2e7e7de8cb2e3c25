#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
# Tests labelled "gui" run under a virtual X server. MORVEX_SANITIZE=1 runs
# it with address and undefined-behaviour checks. Warnings fail the build;
# ccache is used when present. MORVEX_JOBS limits the build and test jobs
# (all cores by default); MORVEX_UNITY=1 compiles the libraries in batches
# of sources (a unity build: less CPU for a clean build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${MORVEX_BUILD_DIR:-build}
jobs=${MORVEX_JOBS:-$(nproc)}
# MORVEX_SANITIZE=1: the same suite built with address and undefined-
# behaviour checks, in a build folder of its own; any report fails a test.
sanitize=()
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
cd "$build"
ctest -LE gui --output-on-failure -j "$jobs"
if ctest -N -L gui | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a ctest -L gui --output-on-failure -j "$(( jobs < 2 ? jobs : 2 ))"
fi
