#!/usr/bin/env bash
# Installs what is missing, builds the program in Release form in a build
# folder of its own and starts it with the given files (the first one is
# opened). Without a display it says so and stops.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show Morvex5 on (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi
bash scripts/deps.sh
build=${MORVEX_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORVEX_BENCH=OFF >/dev/null
cmake --build "$build" --target morvex5 -j "$(nproc)"
# Paths given relative to the caller's folder are made absolute.
files=()
for f in "$@"; do
  case "$f" in
    /*) files+=("$f") ;;
    *) files+=("$caller/$f") ;;
  esac
done
exec "$build/morvex5" "${files[@]}"
