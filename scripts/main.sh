#!/bin/sh
# The main job on a fresh machine: installs what is needed, builds both plug-ins and
# renders pictures through the Linux plug-in into out/renders/ (the Windows DLL renders
# the same frames under wine as part of the tests).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh

scripts/install-deps.sh
scripts/build.sh

out="$root/out/renders"
rm -rf "$out"
mkdir -p "$out"
host=build/linux/ffgl_host
plugin=build/linux/Qeli_Hatch.so

"$host" "$plugin" --info >"$out/plugin-info.txt"
render() {  # name, then ffgl_host options
  name=$1; shift
  "$host" "$plugin" "$@" --out "$out/$name.png"
  echo "  $out/$name.png"
}
echo "rendering into $out:"
render defaults-640x360 --size 640x360
render defaults-1280x720 --size 1280x720
render scale-75-640x360 --size 640x360 --param Render_Scale=75%
render scale-50-640x360 --size 640x360 --param Render_Scale=50%
"$host" "$plugin" --size 320x180 --frames 8 --fps 30 --bpm 120 --out "$out/sequence-320x180"
echo "  $out/sequence-320x180/ (8 frames)"
echo "done: pictures are in $out"
