#!/usr/bin/env bash
# Fails where code goes around the one way the house has for a thing:
# - the error state is asked through CvFailed(), CvPending(), CvRefused()
#   and CvErrorNow() and put aside through CvErrorAside
#   (core/CvErrorState.h); mErrorState is named only in core/CvGlobals.* and
#   that header (tests check exact values and may name it);
# - no file keeps a helper of its own that only answers one of those;
# - fans, rings and chains (attached vertices, parent groups) are walked
#   through the capped ranges of core/CvMWalk.h, not by stepping a link by
#   hand. The hand steps left (walks capped by a count, checks that count the
#   steps themselves) are listed per file in scripts/hand_walks.txt; a file
#   with more than its listed number fails, so the list only shrinks;
# - the keyboard is read by the user interface only (tools, app, ui): the
#   model and file layers take a modifier key as a parameter of the
#   operation it changes and never poll CvIsKeyDown or name a VK_ key (their
#   definitions in core/CvGlobals.*, core/CvHost.* and core/CvKeys.h aside);
# - OpenGL is reached only through the renderer interface (core/CvQImp.h):
#   outside platform/ (the wrappers and the contexts, the window side's GL
#   canvas included) and the OpenGL renderer view/CvQImpGL.*, no file
#   includes an OpenGL, GLU, EGL or GLX header or platform/CvGLWrap.h, nor
#   calls a gl…, glu…, egl… or glX… function or one of the wrappers that
#   platform/CvGLWrap.h declares.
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

# A link stepped by hand: `x = x->mRingNext`, `l = l->NextAroundVertex(v)`,
# `x = x->NextOnLine()`, `l = l->mV0 == v ? l->mNextAtV0 : …`,
# `while (x->mParentGroup != …)`.
step='\b([A-Za-z_][A-Za-z0-9_]*) = \1->(mRingNext\b|mNextOnLine\b|NextOnLine\(\)|mParentGroup\b)'
step+='|\b([A-Za-z_][A-Za-z0-9_]*) = \3->(Next|Prev)AroundVertex\('
step+='|\b([A-Za-z_][A-Za-z0-9_]*) = \5->mV[01] == [^?]*\? *\5->m(Next|Prev)AtV'
step+='|while \([A-Za-z_][A-Za-z0-9_]*->(mRingNext|mNextOnLine|NextOnLine\(\)|mParentGroup) != '
declare -A listed
while read -r file count; do
  [ -n "$file" ] && [ "${file:0:1}" != "#" ] && listed[${file%:}]=$count
done < scripts/hand_walks.txt
declare -A counted
while read -r count file; do
  counted[$file]=1
  allowed=${listed[$file]:-0}
  if [ "$count" -lt "$allowed" ]; then
    echo "$file: $count links stepped by hand, $allowed listed: lower its number in scripts/hand_walks.txt"
  elif [ "$count" -gt "$allowed" ]; then
    report "$file: $count links stepped by hand ($allowed listed in scripts/hand_walks.txt); walk with CvMLinesAround, CvMRing, CvMAttached or CvMGroupAndParents (core/CvMWalk.h)"
    grep -nE "$step" "$file" | sed "s|^|  $file:|" >&2
  fi
done < <(sources | grep -v '^core/CvMWalk.h$' | xargs grep -cE "$step" | awk -F: '$2 > 0 { print $2, $1 }')
for file in "${!listed[@]}"; do
  [ -n "${counted[$file]+x}" ] || echo "$file: no link stepped by hand any more: take it out of scripts/hand_walks.txt"
done

model=(core view mesh anim scene formats)
while IFS= read -r hit; do
  case "$hit" in
    core/CvGlobals.h:* | core/CvGlobals.cpp:* | core/CvHost.h:* | core/CvHost.cpp:* | core/CvKeys.h:*) ;;
    *) report "$hit: polls the keyboard below the user interface; take the key as a parameter from the tool or command that reads it" ;;
  esac
done < <(find "${model[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) | sort |
  xargs grep -nE '\bCvIsKeyDown\b|\bVK_[A-Z0-9_]+|\bsystemKeyDown\b|\bmKeyState\b|#include "core/CvKeys\.h"' || true)

# The wrappers' names, read from their header's declarations.
wrappers=$(grep -oE '^[A-Za-z_][A-Za-z0-9_ *]* \*?(Gl|CvGl)[A-Z][A-Za-z0-9]*\(' platform/CvGLWrap.h |
  grep -oE '(Gl|CvGl)[A-Z][A-Za-z0-9]*' | sort -u | paste -sd '|')
gl='#include *[<"](GL|EGL)/|#include "platform/CvGLWrap\.h"|\b(gl|glu|egl|glX)[A-Z][A-Za-z0-9]*\s*\('
[ -n "$wrappers" ] && gl+="|\\b($wrappers)\\s*\\("
drawing=(core mesh anim scene view tools formats app ui)
while IFS= read -r hit; do
  case "$hit" in
    view/CvQImpGL.h:* | view/CvQImpGL.cpp:*) ;;
    *) report "$hit: reaches OpenGL around the renderer; draw through CvQImp (core/CvQImp.h), which view/CvQImpGL implements" ;;
  esac
done < <(find "${drawing[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) | sort |
  xargs grep -nE "$gl" | grep -vE '^[^:]+:[0-9]+: *//' || true)

if [ "$bad" -ne 0 ]; then exit 1; fi
echo "The error state is asked one way; cycles and chains are walked through core/CvMWalk.h; the model reads no keys; OpenGL is reached through the renderer only."
