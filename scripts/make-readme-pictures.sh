#!/bin/sh
# Makes the README's before/after pictures in docs/ from the public-domain photographs
# (scripts/fetch-photographs.sh): each the photograph beside the plug-in's output, small
# JPEGs. Run by the main job; needs the Linux build (scripts/build.sh).
# usage: make-readme-pictures.sh [OUT_DIR]   (default: docs/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh
out=${1:-$root/docs}
mkdir -p "$out"
host=build/linux/ffgl_host
plugin=build/linux/Qeli_Hatch.so
photos=.deps/photographs

# file | photograph | size (the photograph's aspect, 240 high) | parameters
pictures="hatch-defaults.jpg|astronaut.png|240x240|
hatch-warm.jpg|chelsea.png|360x240|--param Density=70 --param Angle=20 --param Hue=0.06 --param Tint=0.8
hatch-studio-3d.jpg|coffee.png|360x240|--param Studio_3D=0.8"

printf '%s\n' "$pictures" | while IFS='|' read -r name photo size params; do
  # shellcheck disable=SC2086
  "$host" "$plugin" --input "$photos/$photo" --size "$size" $params --sheet "$out/$name"
  echo "  $out/$name"
done
