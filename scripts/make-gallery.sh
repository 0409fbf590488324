#!/bin/sh
# Makes docs/parameters.md and its strips in docs/gallery/: for every parameter of the
# plug-in, renders across its range (every option of an option parameter) side by side,
# the value under each picture. Still parameters are shown on a photograph or on a
# cut-out subject; motion, inertia and debris parameters as a few frames (one above the
# other, oldest at the top) of the real video or of the cut-out crossing the frame. The
# pictures are small JPEGs so that docs/ stays a few MB. Run by the main job; needs the
# Linux build (scripts/build.sh), the photographs and the video (scripts/fetch-*.sh),
# ImageMagick and DejaVu fonts.
# usage: make-gallery.sh [OUT_DIR]   (default: docs/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh
out=${1:-$root/docs}
gallery="$out/gallery"
host=build/linux/ffgl_host
plugin=build/linux/Qeli_Hatch.so
photos=.deps/photographs
video=.deps/video/vtest.avi
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$gallery"
mkdir -p "$gallery"

# What each kind of strip is rendered from, and which frames of the run make a cell
# (frame numbers; none: the run's one still). Hatch lines are spaced by the picture's
# height (Density lines per height), so small pictures alias: the photograph is rendered
# at 720x480 and shown as a detail at actual pixels, and the small moving pictures are
# drawn with fewer, wider lines.
cutout="--subject $photos/astronaut.png --silhouette $photos/horse.png"
source_photo="--input $photos/chelsea.png --size 720x480 --stretch"
crop_photo="288x192+150+100"
# The subject: an opaque photograph, whose alpha makes all of it subject, keyed by
# brightness. The drawing covers the whole picture whatever the subject is, so these
# strips turn Volume 3D on, which shades only inside the subject.
source_keyed="--input $photos/astronaut.png --size 160x160 --param Density=30"
source_video="--input $video --start 1 --frames 24 --size 160x120 --param Density=24"
frames_video="11 23"
# The subject rests for 0.2 s, crosses in 0.8 s and rests again; 30 frames a second.
source_moving="$cutout --size 160x90 --fps 30 --frames 40 --path 0.2,0.8,0.2,1.0 --param Density=20"
frames_moving="16 28 39"

# Cells over transparency are shown on dark grey, so the subject's outline shows.
flatten() { convert "$1" -background '#383838' -flatten "$2"; }

# render_cell KIND PARAM VALUE EXTRA CELL: one picture (a column of frames for moving kinds).
render_cell() {
  kind=$1; param=$2; value=$3; extra=$4; cell=$5
  case $kind in
    photo) src=$source_photo; frames=""; crop=$crop_photo ;;
    keyed) src=$source_keyed; frames=""; crop="" ;;
    video) src=$source_video; frames=$frames_video ;;
    moving) src=$source_moving; frames=$frames_moving ;;
    *) echo "make-gallery.sh: unknown kind $kind" >&2; exit 2 ;;
  esac
  if [ -z "$frames" ]; then
    # shellcheck disable=SC2086
    "$host" "$plugin" $src $extra --param "$param=$value" --out "$work/still.png" --quiet
    flatten "$work/still.png" "$work/flat.png"
    if [ -n "$crop" ]; then convert "$work/flat.png" -crop "$crop" +repage "$cell"; else cp "$work/flat.png" "$cell"; fi
  else
    rm -rf "$work/run"
    # shellcheck disable=SC2086
    "$host" "$plugin" $src $extra --param "$param=$value" --out "$work/run" --quiet
    column=""
    for f in $frames; do
      flatten "$work/run/frame_$(printf %04d "$f").png" "$work/f$f.png"
      column="$column $work/f$f.png"
    done
    # shellcheck disable=SC2086
    convert $column -background white -splice 0x2 -append -chop 0x2 "$cell"
  fi
}

# Name | kind | values, comma-separated (option names for option parameters) | other
# parameters | what it does
table="Density|photo|20,55,90,160,300||How many hatch lines fit in the picture's height.
Angle|photo|0,45,90,135,180||Direction of the first layer of lines, in degrees.
Hue|photo|0,0.15,0.3,0.6,0.8|--param Tint=0.8|The hue that tints paper and ink (shown with Tint 0.8).
Tint|photo|0,0.25,0.5,0.75,1||How strongly the hue colours the drawing.
Contrast|photo|0,0.4,0.7,1||How hard the step from paper to hatching to solid ink is.
Volume_3D|photo|0,0.5,1||Rounds the drawing with a key light, rim light and highlight.
Mix|photo|0,0.25,0.5,0.75,1||The drawing over the picture it is drawn from. At 0 that picture without the drawing, still moved by Inertia when the subject moves and still shedding debris when a Material is chosen.
Studio_3D|photo|0,0.4,0.8,1||Relief lighting of the drawing, lit by the subject's shape.
Render_Scale|photo|Auto,Full,75%,50%||Draws at a lower resolution and scales up, for speed; Auto is full size up to about 9.8 million pixels.
Scope|keyed|Full Frame,Person|--param Volume_3D=1 --param Mask_Source=1 --param Luma_Key=0.35|Which part of the picture is the subject: all of it, or what Mask Source picks. The drawing covers the whole picture either way; the subject is what Volume 3D shades and what the motion, inertia and debris follow (shown with Volume 3D 1 and a luma key at 0.35).
Mask_Source|keyed|Alpha (QelAlpha),Luma Key|--param Scope=Person --param Volume_3D=1 --param Luma_Key=0.35|Where the subject comes from: the layer's transparency (this photograph is opaque, so all of it), or its brightness (shown with Scope Person, Volume 3D 1, Luma Key 0.35).
Luma_Key|keyed|0,0.12,0.35,0.6|--param Scope=Person --param Mask_Source=1 --param Volume_3D=1|With Mask Source Luma Key, parts brighter than this are the subject (shown with Scope Person and Volume 3D 1, which shades only the subject).
Motion_Mode|video|No Motion,Motion||Motion shows the drawing only where the picture moves.
Motion|video|0,0.5,1|--param Motion_Mode=Motion|How fully still parts fall back to the picture in Motion mode.
Motion_Sens|video|0,0.6,1|--param Motion_Mode=Motion|How small a movement counts as motion (shown in Motion mode).
Motion_Decay|video|0,0.92,0.99|--param Motion_Mode=Motion|How long moving parts stay drawn after they stop (shown in Motion mode).
Edge_Smooth|moving|0,0.8,1|--param Scope=Person|How steadily the subject's outline is held from frame to frame (shown with Scope Person).
Inertia|moving|0,1,2|--param Scope=Person|The drawing rides the moving body with lag and overshoot (shown with Scope Person).
Debris|moving|0,0.35,1|--param Scope=Person --param Material=Fragment|How many pieces break off the moving outline (shown with Material Fragment).
Collide|moving|0,1|--param Scope=Person --param Material=Fragment --param Debris=0.8|How hard pieces bounce off the subject and the sides; at 0 they fall through everything.
Ground|moving|0,1|--param Scope=Person --param Material=Fragment --param Debris=0.8|Above 0.5 a floor at the bottom of the frame catches the pieces.
Material|moving|None,Auto,Fragment,Solid,Leaf Paper,Water,Viscous,Gas Fire,Light,Sparks,Sand Dust,Digital|--param Scope=Person --param Debris=0.8|What the debris is made of; None turns debris off."

{
  printf '# Parameters in pictures\n\n'
  printf 'Every parameter of **Qeli Dariv** across its range, rendered by the offline host\n'
  printf '(`ffgl_host`) with everything else at its default; the value is under each picture.\n\n'
  printf -- '- Drawing parameters: a detail at actual pixels of a photograph rendered at 720x480\n'
  printf '  (`Density` counts lines per picture height: on a 1080-line output the same lines\n'
  printf '  lie 2.25 times as many pixels apart).\n'
  printf -- '- Subject parameters: an opaque photograph, 160x160, drawn with `Density` 30 so that\n'
  printf '  the lines show at this size, and `Volume 3D` 1, which shades only the subject.\n'
  printf -- '- Motion parameters: two frames of a real video (people walking, 1.2 s apart),\n'
  printf '  160x120, `Density` 24.\n'
  printf -- '- Edge, inertia and debris parameters: three frames, top to bottom, of the cut-out\n'
  printf '  crossing the frame (moving, about to stop, 0.3 s after it stopped), 160x90, `Density` 20.\n'
  printf '  Debris sheds from a subject'"'"'s moving outline, and the real video has no subject (no\n'
  printf '  alpha), so debris is shown on the cut-out; the main job also renders it from a keyed\n'
  printf '  clip read from a file (`out/renders/keyed-debris.mov`: ProRes 4444 with alpha in, HAP\n'
  printf '  Alpha out, with a contact sheet over a checkerboard).\n\n'
  printf 'Made by `scripts/make-gallery.sh` (run by `scripts/main.sh`).\n'
} >"$out/parameters.md"

# The heading over each kind of strip.
group_heading() {
  case $1 in
    photo) echo "The drawing, on a photograph" ;;
    keyed) echo "The subject, on an opaque photograph" ;;
    video) echo "Motion reveal, on a real video" ;;
    moving) echo "Edges, inertia and debris, on the cut-out crossing the frame" ;;
  esac
}

started=$(date +%s)
previous_kind=""
printf '%s\n' "$table" | while IFS='|' read -r name kind values extra about; do
  if [ "$kind" != "$previous_kind" ]; then
    printf '\n## %s\n' "$(group_heading "$kind")" >>"$out/parameters.md"
    previous_kind=$kind
  fi
  slug=$(printf '%s' "$name" | tr 'A-Z_' 'a-z-')
  shown=$(printf '%s' "$name" | tr '_' ' ')
  count=0
  rm -f "$work"/cell-*.png
  list=$(printf '%s' "$values" | tr ',' '\n')
  # One cell per value, labelled with it.
  IFS_saved=$IFS
  IFS='
'
  for value in $list; do
    IFS=$IFS_saved
    count=$((count + 1))
    render_cell "$kind" "$name" "$value" "$extra" "$work/cell-$(printf %02d "$count").png"
    printf '%s\n' "$value" >"$work/label-$(printf %02d "$count").txt"
    IFS='
'
  done
  IFS=$IFS_saved
  columns=$count
  [ "$columns" -gt 6 ] && columns=6
  set --
  i=1
  while [ "$i" -le "$count" ]; do
    n=$(printf %02d "$i")
    set -- "$@" -label "$(cat "$work/label-$n.txt")" "$work/cell-$n.png"
    i=$((i + 1))
  done
  montage -font "$font" -pointsize 11 "$@" -tile "${columns}x" -geometry +3+3 -background white \
    -quality 78 -strip "$gallery/$slug.jpg"
  {
    printf '\n### %s\n\n' "$shown"
    printf '%s\n\n' "$about"
    printf '![%s: %s](gallery/%s.jpg)\n\n' "$shown" "$(printf '%s' "$values" | sed 's/,/, /g')" "$slug"
    if printf '%s' "$values" | grep -q '[A-Za-z]'; then
      printf 'Options, left to right:'
    else
      printf 'Values, left to right:'
    fi
    printf '%s\n' "$values" | tr ',' '\n' | sed 's/.*/ `&`/' | paste -sd ',' -
  } >>"$out/parameters.md"
  echo "  $gallery/$slug.jpg ($count pictures)"
done
echo "  gallery took $(( $(date +%s) - started )) s"
