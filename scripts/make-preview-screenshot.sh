#!/bin/sh
# Makes the README's picture of the live preview, docs/preview.jpg: ffgl_preview's
# window with its panel beside the plug-in's drawing of a public-domain photograph, drawn on
# a virtual screen (Xvfb) and written by the preview itself after a few frames. Run by the
# main job; needs the Linux build (scripts/build.sh) and the photographs
# (scripts/fetch-photographs.sh).
# usage: make-preview-screenshot.sh [OUT_DIR]   (default: docs/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh
out=${1:-$root/docs}
mkdir -p "$out"

# The drawing at 1020x680 with the panel beside it. The same picture at every run, so that
# the main job leaves the checkout as it found it: no frame times in the panel, and the
# effect's clock following the host's time.
FX_DEMO_CLOCK=1 xvfb-run -a -s "-screen 0 1440x800x24 -nolisten tcp -noreset" \
  build/linux/ffgl_preview build/linux/Qeli_Hatch.so --input .deps/photographs/coffee.png --size 1020x680 \
  --param Density=70 --param Hue=0.06 --param Tint=0.7 --frames 12 --no-timings --screenshot "$out/preview.jpg"
echo "  $out/preview.jpg"
