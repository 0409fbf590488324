#!/bin/sh
# Puts a few real photographs into .deps/photographs/ for the main job, and a horse's
# silhouette to cut a subject out of one: they come from Debian's scikit-image package,
# unpacked without installing it. Safe to run again.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/.deps/photographs"
wanted="astronaut.png coffee.png chelsea.png rocket.jpg horse.png"

have_all=1
for f in $wanted; do [ -f "$dest/$f" ] || have_all=0; done
[ $have_all -eq 1 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt-get download runs as the _apt user where it can; give it a folder it may write.
chmod 777 "$work"
(cd "$work" && apt-get download python3-skimage >/dev/null)
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/unpacked"
mkdir -p "$dest"
for f in $wanted; do
  cp "$work/unpacked/usr/lib/python3/dist-packages/skimage/data/$f" "$dest/$f"
done
echo "photographs in $dest"
