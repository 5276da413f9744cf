#!/usr/bin/env bash
# Installs the Debian packages needed to build Vistrel and run its tests.
set -euo pipefail
packages=(
  build-essential cmake g++ pkg-config clang clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  libjsoncpp-dev zlib1g-dev libssl-dev
  liblua5.1-0-dev lua5.1
  python3 gzip
  libwebkit2gtk-4.1-dev libgtk-3-dev libxtst-dev xvfb xauth
  libatspi2.0-dev at-spi2-core
  fonts-wqy-microhei desktop-file-utils dbus-daemon
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsdl2-dev
  ffmpeg gstreamer1.0-plugins-good curl
  webkit2gtk-driver python3-selenium
  lintian dpkg-dev x11-utils librsvg2-common
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
