#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only those missing: with
# them the independent readers the exchange tests check our files with (the
# asset import tool, POV-Ray, the DXF library, the VRML converter tovrmlx3d,
# and ffprobe of ffmpeg for the movies).
set -euo pipefail
packages=(build-essential cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libjpeg62-turbo-dev libpng-dev libgif-dev zlib1g-dev xvfb xauth fonts-wqy-microhei
  assimp-utils povray povray-includes python3-ezdxf view3dscene ffmpeg)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
