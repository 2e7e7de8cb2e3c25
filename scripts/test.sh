#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
# Tests labelled "gui" run under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${MORVEX_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
cd "$build"
ctest -LE gui --output-on-failure -j "$jobs"
if ctest -N -L gui | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a ctest -L gui --output-on-failure -j 2
fi
