#!/bin/sh
# Makes the README's two animated pictures in docs/: the motion reveal on the real video
# (the drawing only where people walk) and debris shed by the cut-out subject as it
# crosses the frame. Each is a looping GIF of a few hundred KB, with a palette of its own.
# Run by the main job; needs the Linux build (scripts/build.sh), the photographs and the
# video (scripts/fetch-*.sh) and ffmpeg.
# usage: make-readme-animations.sh [OUT_DIR]   (default: docs/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh
out=${1:-$root/docs}
mkdir -p "$out"
host=build/linux/ffgl_host
plugin=build/linux/Qeli_Hatch.so
photos=.deps/photographs
video=.deps/video/vtest.avi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gif FRAMES_DIR FPS OUT: frames (straight alpha) over dark grey, one palette for the clip.
gif() {
  ffmpeg -loglevel error -y -framerate "$2" -i "$1/frame_%04d.png" -filter_complex \
    "[0]split[a][b];[a]palettegen=max_colors=48:reserve_transparent=0[p];[b][p]paletteuse=dither=bayer:bayer_scale=3" \
    -loop 0 "$3.partial.gif"
  mv "$3.partial.gif" "$3"
}
# Straight-alpha frames laid on dark grey, so the subject's outline and the pieces show.
flatten_frames() {
  for f in "$1"/frame_*.png; do convert "$f" -background '#383838' -flatten "$f"; done
}

started=$(date +%s)
# Motion reveal: 4 seconds of people walking (10 frames a second); the drawing shows only
# where the picture moves and fades behind them.
"$host" "$plugin" --input "$video" --start 1 --frames 40 --size 240x180 --param Density=36 \
  --param Motion_Mode=Motion --out "$work/reveal" --quiet
gif "$work/reveal" 10 "$out/motion-reveal.gif"
echo "  $out/motion-reveal.gif"

# Debris: the cut-out rests, crosses the frame and stops, shedding sparks that bounce off
# the floor; 30 frames a second, shown at 15.
"$host" "$plugin" --subject "$photos/astronaut.png" --silhouette "$photos/horse.png" --size 240x136 \
  --fps 30 --frames 60 --path 0.2,0.8,0.2,1.2 --param Scope=Person --param Density=30 \
  --param Material=Sparks --param Debris=0.9 --out "$work/debris-all" --quiet
mkdir -p "$work/debris"
# Every second frame, renumbered from 0.
k=0
for f in "$work"/debris-all/frame_*.png; do
  if [ $((k % 2)) -eq 0 ]; then cp "$f" "$work/debris/frame_$(printf %04d $((k / 2))).png"; fi
  k=$((k + 1))
done
flatten_frames "$work/debris"
gif "$work/debris" 15 "$out/debris.gif"
echo "  $out/debris.gif"
echo "  animations took $(( $(date +%s) - started )) s"
