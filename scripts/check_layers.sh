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

# Every file directly in a layer's folder, then one pass over their
# include lines (one grep and one awk, not a process a line).
files=()
for layer in "${layers[@]}"; do
  for folder in $layer; do
    [ -d "$folder" ] || continue
    for file in "$folder"/*; do
      case "$file" in *.h | *.cpp | *.c | *.inl) [ -f "$file" ] && files+=("$file") ;; esac
    done
  done
done
order=$(IFS='|'; echo "${layers[*]}")

# The folder a path belongs to: platform/wx before platform.
if ! grep -H -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- "${files[@]}" | awk -F: -v order="$order" '
  function folder_of(p) {
    if (p ~ /^platform\/wx\//) return "platform/wx"
    if (index(p, "/") > 0) return substr(p, 1, index(p, "/") - 1)
    return ""
  }
  BEGIN {
    n = split(order, layer, "|")
    for (i = 1; i <= n; i++) {
      m = split(layer[i], names, " ")
      for (j = 1; j <= m; j++) level[names[j]] = i
    }
  }
  {
    file = $1
    line = $2
    target = substr($0, length(file) + length(line) + 3)
    sub(/^[^"]*"/, "", target)
    sub(/".*/, "", target)
    own = folder_of(file)
    theirs = folder_of(target)
    if (theirs == "" || !(theirs in level)) next
    if (level[theirs] > level[own]) {
      printf "%s:%s: includes %s, from %s above %s\n", file, line, target, theirs, own > "/dev/stderr"
      bad = 1
    }
  }
  END { exit bad }'; then
  echo "Layer order (lowest first): ${layers[*]}" >&2
  exit 1
fi
echo "Includes follow the layer order."
