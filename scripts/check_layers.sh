#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own.
#
# The folders in layer order, lowest first (docs/ARCHITECTURE.md says what
# each holds). A folder includes only itself and the folders below it;
# folders on one line sit beside each other and may include one another.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "platform"
  "core"
  "mesh"
  "anim"
  "scene"
  "view"
  "tools"
  "formats"
  "platform/wx"
  "app ui"
)

declare -A level
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do level[$folder]=$i; done
done

# The folder a path belongs to: platform/wx before platform.
folder_of() {
  case "$1" in
    platform/wx/*) echo "platform/wx" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

bad=0
for folder in "${!level[@]}"; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*; do
    case "$file" in *.h | *.cpp | *.c | *.inl) ;; *) continue ;; esac
    own=$(folder_of "$file")
    [ "$own" = "$folder" ] || continue
    while IFS=: read -r line target; do
      target=${target#*\"}
      target=${target%%\"*}
      theirs=$(folder_of "$target")
      [ -n "$theirs" ] || continue
      [ -n "${level[$theirs]+x}" ] || continue
      if [ "${level[$theirs]}" -gt "${level[$own]}" ]; then
        echo "$file:$line: includes $target, from $theirs above $own" >&2
        bad=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):/\1:/' || true)
  done
done

if [ "$bad" -ne 0 ]; then
  echo "Layer order (lowest first): ${layers[*]}" >&2
  exit 1
fi
echo "Includes follow the layer order."
