#!/bin/sh
# Puts Debian's GLEW source tree into .deps/ for the Windows cross build, which compiles
# glew.c statically (no GLEW DLL can be assumed next to a plug-in). Safe to run again.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"

if ls -d "$deps"/glew-*/src/glew.c >/dev/null 2>&1; then
  echo "GLEW source already present: $(ls -d "$deps"/glew-* | tail -n 1)"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# apt-get source needs a source entry; add one only if none covers bookworm main.
if ! grep -rqs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  $sudo tee /etc/apt/sources.list.d/qeli-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $sudo apt-get update
fi

mkdir -p "$deps"
cd "$deps"
apt-get source glew
ls -d "$deps"/glew-*/src/glew.c
