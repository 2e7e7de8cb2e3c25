#!/usr/bin/env bash
# Fails where code goes around the one way the house has for a thing:
# - the error state is asked through CvFailed(), CvPending(), CvRefused()
#   and CvErrorNow() and put aside through CvErrorAside
#   (core/CvErrorState.h); mErrorState is named only in core/CvGlobals.* and
#   that header (tests check exact values and may name it);
# - no file keeps a helper of its own that only answers one of those.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=(platform core view mesh anim scene tools formats app ui bench fuzz)
sources() { find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) 2>/dev/null | sort; }

bad=0
report() {
  echo "$1" >&2
  bad=1
}

while IFS= read -r hit; do
  case "$hit" in
    core/CvGlobals.h:* | core/CvGlobals.cpp:* | core/CvErrorState.h:*) ;;
    *) report "$hit: reads the error state by hand; ask CvFailed(), CvPending() or CvRefused() (core/CvErrorState.h)" ;;
  esac
done < <(sources | xargs grep -nE '\bmErrorState\b' || true)

while IFS= read -r hit; do
  report "$hit: a local stand-in for an error-state question; call it directly"
done < <(sources | xargs grep -nE '(\(\)|\]) *(const *)?\{ *return !?Cv(Failed|Pending|Refused)\(\); *\}' || true)

if [ "$bad" -ne 0 ]; then exit 1; fi
echo "The error state is asked one way."
