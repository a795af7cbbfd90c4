#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Quiet, and quick
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev libqt6opengl6-dev
  libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  liblcms2-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  qt6-image-formats-plugins
  libxerces-c-dev libtiff-dev libtiff-tools libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libx11-dev libxtst-dev libxfixes-dev
  imagemagick xdotool
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
