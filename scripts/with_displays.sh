#!/usr/bin/env bash
# Runs a command with COUNT virtual X displays of its own, started by
# xvfb-run one inside the other and gone when the command ends. The command
# finds them in MORVEX_TEST_DISPLAYS as DISPLAY=XAUTHORITY pairs separated
# by spaces (the window tests take a free one each); DISPLAY and XAUTHORITY
# name the last.
# Usage: scripts/with_displays.sh COUNT COMMAND [ARG...]
set -euo pipefail
count=$1
shift
if [ -z "${MORVEX_WITH_DISPLAYS_INSIDE:-}" ]; then
  unset MORVEX_TEST_DISPLAYS
else
  export MORVEX_TEST_DISPLAYS="${MORVEX_TEST_DISPLAYS:+$MORVEX_TEST_DISPLAYS }$DISPLAY=$XAUTHORITY"
fi
if [ "$count" -le 0 ]; then
  unset MORVEX_WITH_DISPLAYS_INSIDE
  exec "$@"
fi
export MORVEX_WITH_DISPLAYS_INSIDE=1
exec xvfb-run -a bash "$0" $((count - 1)) "$@"
