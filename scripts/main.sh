#!/bin/sh
# The main job on a fresh machine: installs what is needed, builds both plug-ins and
# renders real photographs through the Linux plug-in at a few settings into out/renders/:
# each output as a PNG, and a sheet with the input beside it; a cut-out subject, still and
# moving across the frame, with the motion reveal, inertia and debris; a keyed clip
# (ProRes 4444 with alpha) rendered with debris into HAP Alpha; then about 6 seconds of
# real video (people walking) at a few settings, as MP4 files with contact sheets. It
# also remakes the README's before/after pictures in docs/ and the picture of the live
# preview's window (drawn on a virtual screen).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh

scripts/install-deps.sh
scripts/build.sh
scripts/fetch-photographs.sh
scripts/fetch-vtest.sh

out="$root/out/renders"
rm -rf "$out"
mkdir -p "$out"
host=build/linux/ffgl_host
plugin=build/linux/Qeli_Hatch.so
photos=.deps/photographs

"$host" "$plugin" --info >"$out/plugin-info.txt"

# name | ffgl_host parameter options
settings="defaults|
dense-warm|--param Density=160 --param Angle=20 --param Hue=0.06 --param Tint=0.8
sparse-blue|--param Density=45 --param Angle=70 --param Hue=0.6 --param Tint=1 --param Contrast=0.8
half-mix|--param Mix=0.5
studio-3d|--param Studio_3D=0.8"

echo "rendering into $out:"
for photo in astronaut.png coffee.png chelsea.png rocket.jpg; do
  base=${photo%.*}
  printf '%s\n' "$settings" | while IFS='|' read -r name params; do
    # shellcheck disable=SC2086
    "$host" "$plugin" --input "$photos/$photo" $params \
      --out "$out/$base-$name.png" --sheet "$out/$base-$name-sheet.png"
    echo "  $out/$base-$name.png (+ -sheet.png)"
  done
done
"$host" "$plugin" --input "$photos/chelsea.png" --frames 8 --fps 30 --bpm 120 --param Render_Scale=75% \
  --out "$out/chelsea-sequence"
echo "  $out/chelsea-sequence/ (8 frames through the 75% scale target)"

# A cut-out subject: the astronaut photograph in a horse's silhouette, over transparency,
# drawn only inside the subject ("Person" scope) with relief and volume lighting.
cutout="--subject $photos/astronaut.png --silhouette $photos/horse.png --size 480x270 --path 0.5,0.5,0,0"
cutout_settings="person|--param Scope=Person
person-studio-3d|--param Scope=Person --param Studio_3D=0.9
person-volume-3d|--param Scope=Person --param Volume_3D=1"
printf '%s\n' "$cutout_settings" | while IFS='|' read -r name params; do
  # shellcheck disable=SC2086
  "$host" "$plugin" $cutout $params --out "$out/cutout-$name.png" --sheet "$out/cutout-$name-sheet.png"
  echo "  $out/cutout-$name.png (+ -sheet.png)"
done

# A moving subject: the cut-out crosses the frame (still for 0.5 s, across in 1.5 s, then
# still), 30 frames a second. "Motion" mode over the coffee photograph shows the drawing
# only where the picture moves; Inertia 2 on the cut-out alone makes the drawing lag
# behind the body as it starts and overshoot when it stops.
moving="--subject $photos/astronaut.png --silhouette $photos/horse.png --size 384x216 --fps 30 --frames 90"
"$host" "$plugin" $moving --input "$photos/coffee.png" --param Motion_Mode=Motion \
  --out "$out/moving-motion.mp4" --contact "$out/moving-motion-contact.png" --every 6
echo "  $out/moving-motion.mp4 (+ -contact.png)"
"$host" "$plugin" $moving --param Scope=Person --param Inertia=2 \
  --out "$out/moving-inertia.mp4" --contact "$out/moving-inertia-contact.png" --every 6
echo "  $out/moving-inertia.mp4 (+ -contact.png)"

# Debris from the moving subject, a few contrasting materials (each pixel pays only for the
# pieces that can reach it).
for material in Fragment Water Sparks Digital; do
  "$host" "$plugin" --subject "$photos/astronaut.png" --silhouette "$photos/horse.png" --size 640x360 \
    --fps 30 --frames 66 --path 0.2,0.8,0.3,1.5 --param Scope=Person --param Material="$material" --param Debris=0.8 \
    --out "$out/debris-$material.mp4" --contact "$out/debris-$material-contact.png" --every 6
  echo "  $out/debris-$material.mp4 (+ -contact.png)"
done

# A keyed clip, the material a VJ cuts a performer out into: the cut-out crossing the
# frame over transparency, written as ProRes 4444 with alpha (the plug-in at Mix 0 gives
# back its input). Rendered from that file, the subject is its alpha (Scope Person): debris
# sheds from its moving outline, into HAP Alpha, which media servers play as it is. The
# contact sheet shows the transparency over a checkerboard.
keyed="$out/keyed-subject.mov"
"$host" "$plugin" --subject "$photos/astronaut.png" --silhouette "$photos/horse.png" --size 640x360 \
  --fps 30 --frames 66 --path 0.2,0.8,0.3,1.5 --param Mix=0 --param Inertia=0 --out "$keyed" --quiet
echo "  $keyed (ProRes 4444 with alpha)"
"$host" "$plugin" --input "$keyed" --param Scope=Person --param Material=Fragment --param Debris=0.8 \
  --codec hap-alpha --out "$out/keyed-debris.mov" --contact "$out/keyed-debris-contact.png" --every 6 \
  --backdrop checker
echo "  $out/keyed-debris.mov (HAP Alpha, + -contact.png)"

# Real video: the first 6 seconds of vtest.avi (10 frames a second, 768x576), each setting
# as an H.264 MP4 and a contact sheet of every fifth frame, input above output. The clip
# has no subject (no alpha), so debris is shown on the keyed clip above instead.
video=.deps/video/vtest.avi
video_settings="defaults|
motion|--param Motion_Mode=Motion
inertia-2|--param Inertia=2"
started=$(date +%s)
printf '%s\n' "$video_settings" | while IFS='|' read -r name params; do
  # shellcheck disable=SC2086
  "$host" "$plugin" --input "$video" --frames 60 $params \
    --out "$out/vtest-$name.mp4" --contact "$out/vtest-$name-contact.png" --every 5
  echo "  $out/vtest-$name.mp4 (+ -contact.png)"
done
echo "  video renders took $(( $(date +%s) - started )) s"

echo "README pictures:"
scripts/make-readme-pictures.sh
# What the README shows beyond the stills, and what a user downloads: the parameter
# gallery (docs/parameters.md), the animations in docs/, the release packages in dist/.
echo "parameter gallery (docs/parameters.md):"
scripts/make-gallery.sh
echo "README animations:"
scripts/make-readme-animations.sh
echo "README picture of the live preview:"
scripts/make-preview-screenshot.sh
echo "release packages:"
scripts/package.sh
echo "done: pictures are in $out"
