#!/bin/sh
# Installs everything the build, the tests and the Windows run need, from Debian's
# archive, and fetches the GLEW source for the Windows build. Safe to run again.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

packages="cmake ninja-build g++ pkg-config dpkg-dev xz-utils
  libegl-dev libegl-mesa0 libgl1-mesa-dri libglew-dev libstb-dev libgtest-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev libcli11-dev
  libavdevice-dev libglfw3-dev libimgui-dev libx11-dev xdotool
  nlohmann-json3-dev liblo-dev liblo-tools
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth
  zip unzip imagemagick ffmpeg
  help2man cmark lintian man-db gdb devscripts
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-gl gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-libav
  clang-14 libclang-rt-14-dev llvm-14"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

"$root/scripts/fetch-glew-source.sh"
