#!/bin/sh
# Puts vtest.avi (people walking, 768x576, 10 frames a second) into .deps/video/ for the
# main job: it comes from Debian's opencv-doc package, unpacked without installing it.
# Safe to run again.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/.deps/video"
[ -f "$dest/vtest.avi" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt-get download runs as the _apt user where it can; give it a folder it may write.
chmod 777 "$work"
(cd "$work" && apt-get download opencv-doc >/dev/null)
dpkg-deb -x "$work"/opencv-doc_*.deb "$work/unpacked"
mkdir -p "$dest"
cp "$work/unpacked/usr/share/doc/opencv-doc/examples/data/vtest.avi" "$dest/vtest.avi"
echo "video in $dest"
