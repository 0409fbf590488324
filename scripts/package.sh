#!/bin/sh
# Makes the release in dist/ (or OUT_DIR) from a finished build (scripts/build.sh), each
# file next to a SHA-256 checksum file that names it without a folder, so that
# `sha256sum -c` verifies it wherever the two are moved together:
#   Qeli_Hatch-VERSION-windows-x64.zip      Qeli_Hatch.dll, README.txt, THIRD-PARTY-NOTICES.txt,
#                                           parameters.html, gallery/
#   Qeli_Hatch-VERSION-linux-x86_64.tar.gz  Qeli_Hatch.so, README.txt, THIRD-PARTY-NOTICES.txt,
#                                           DEPENDENCIES.txt, parameters.html, gallery/
#   qeli-hatch_VERSION-N_amd64.deb          the plug-in, ffgl_host (and ffgl_preview and the
#                                           GStreamer plug-in when the build has them), manual
#                                           pages, guide, gallery
#                                           (scripts/package-deb.sh)
#   Qeli_Hatch-VERSION-debug.tar.gz         the debug information of every shipped binary
# Every binary ships stripped, with a .gnu_debuglink naming its debug file NAME.debug in the
# debug archive (objcopy --only-keep-debug; for the DLL the same from mingw-w64's binutils):
# put that file beside the binary and gdb, addr2line or objdump read it.
# parameters.html is docs/parameters.md rendered by cmark, for any browser, offline; the
# guide, README.txt, points to it beside itself.
# VERSION is the build's release number (build/linux/release-version.txt). The licence
# texts are copied from Debian's packages on this machine at packaging time: the GLEW
# source tree the DLL is compiled from (.deps/, scripts/fetch-glew-source.sh) and the
# copyright files of the MinGW-w64 and GCC runtime packages that -static links into it.
# usage: package.sh [OUT_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-$root/dist}
linux_build=${QELI_LINUX_BUILD:-$root/build/linux}
windows_build=${QELI_WINDOWS_BUILD:-$(dirname "$linux_build")/windows}

version=$(cat "$linux_build/release-version.txt")
so="$linux_build/Qeli_Hatch.so"
dll="$windows_build/Qeli_Hatch.dll"
host="$linux_build/ffgl_host"
preview="$linux_build/ffgl_preview"
for f in "$so" "$dll" "$host"; do
  [ -f "$f" ] || { echo "package.sh: $f is missing; run scripts/build.sh first" >&2; exit 2; }
done
glew_dir=$(ls -d "$root"/.deps/glew-*/ 2>/dev/null | sort | tail -n 1)
[ -f "$glew_dir/LICENSE.txt" ] || { echo "package.sh: no GLEW source in .deps/; run scripts/fetch-glew-source.sh" >&2; exit 2; }
glew_version=$(basename "$glew_dir" | sed 's/^glew-//')

deb_version() { dpkg-query -W -f='${Version}' "$1"; }
# A licence file as it stands, under a heading that says where it came from.
section() {
  title=$1; origin=$2; file=$3
  [ -s "$file" ] || { echo "package.sh: licence text $file is missing" >&2; exit 2; }
  printf '\n%s\n' "========================================================================"
  printf '%s\n' "$title"
  printf 'Licence text taken from %s\n' "$origin"
  printf '%s\n\n' "========================================================================"
  cat "$file"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The shipped binaries: stripped copies in $stripped, their debug information in $debug.
debug_name="Qeli_Hatch-$version-debug"
stripped="$work/stripped"
debug="$work/$debug_name"
mkdir -p "$stripped" "$debug"
# The link time in a PE file's header (e_lfanew at 60, the stamp 8 bytes into the header).
pe_link_time() {
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}
strip_binary() {
  name=$(basename "$1")
  case $name in
    # binutils stamps a PE file it writes with SOURCE_DATE_EPOCH, or else the time now: the
    # DLL keeps the build's link time, which Windows' crash tools match debug files by.
    *.dll) tools=x86_64-w64-mingw32-; how=--strip-all; stamp=$(pe_link_time "$1") ;;
    *.so) tools=; how="--strip-unneeded --remove-section=.comment --remove-section=.note"; stamp= ;;
    *) tools=; how="--strip-all --remove-section=.comment --remove-section=.note"; stamp= ;;
  esac
  stamped "${tools}objcopy" --only-keep-debug "$1" "$debug/$name.debug"
  chmod 644 "$debug/$name.debug"
  # shellcheck disable=SC2086
  stamped "${tools}strip" $how -o "$stripped/$name" "$1"
  stamped "${tools}objcopy" --add-gnu-debuglink="$debug/$name.debug" "$stripped/$name"
}
stamped() { if [ -n "$stamp" ]; then SOURCE_DATE_EPOCH=$stamp "$@"; else "$@"; fi; }
for binary in "$dll" "$so" "$host"; do strip_binary "$binary"; done
[ -f "$preview" ] && strip_binary "$preview"
gst_plugin="$linux_build/gstreamer-1.0/libgstffgl.so"
[ -f "$gst_plugin" ] && strip_binary "$gst_plugin"

# What every package's documentation holds: the guide and the parameter gallery.
docs="$work/docs"
mkdir -p "$docs/gallery"
sed "s/@VERSION@/$version/g" packaging/user-guide.txt >"$docs/README.txt"
cmark docs/parameters.md >"$work/gallery-body.html"
awk -v version="$version" -v body="$work/gallery-body.html" '
  $0 == "@GALLERY@" { while ((getline line < body) > 0) print line; next }
  { gsub(/@VERSION@/, version); print }' packaging/parameters-page.html >"$docs/parameters.html"
pictures=$(sed -n 's/^!\[[^]]*\](gallery\/\([^)]*\))$/\1/p' docs/parameters.md)
[ -n "$pictures" ] || { echo "package.sh: docs/parameters.md shows no pictures" >&2; exit 2; }
for picture in $pictures; do cp "docs/gallery/$picture" "$docs/gallery/"; done
chmod 644 "$docs"/gallery/*

# Windows: GLEW is compiled into the DLL from source; -static links libstdc++, libgcc,
# libgcc_eh, winpthreads and the MinGW-w64 C runtime's start-up code and libmingwex.
win_name="Qeli_Hatch-$version-windows-x64"
win="$work/$win_name"
mkdir -p "$win"
cp "$stripped/Qeli_Hatch.dll" "$win/Qeli_Hatch.dll"
cp -R "$docs"/. "$win/"
{
  printf 'Qeli_Hatch %s for Windows x64: third-party notices\n\n' "$version"
  printf 'Qeli_Hatch.dll contains, linked statically:\n'
  printf -- '- GLEW %s, the OpenGL Extension Wrangler Library (compiled from source);\n' "$glew_version"
  printf -- '- the MinGW-w64 runtime: C runtime start-up code, libmingwex and winpthreads;\n'
  printf -- '- the GCC runtime libraries libstdc++, libgcc and libgcc_eh, under the GCC Runtime\n'
  printf '  Library Exception (its text and GPL version 3 follow).\n'
  section "GLEW $glew_version" "Debian's glew source package ($(sed -n 's/^Version: //p' "$root"/.deps/glew_*.dsc | head -n 1)), LICENSE.txt" \
    "$glew_dir/LICENSE.txt"
  section "MinGW-w64 runtime (C runtime, libmingwex, winpthreads)" \
    "Debian's mingw-w64-x86-64-dev $(deb_version mingw-w64-x86-64-dev), /usr/share/doc/mingw-w64-x86-64-dev/copyright" \
    /usr/share/doc/mingw-w64-x86-64-dev/copyright
  section "GCC runtime libraries (libstdc++, libgcc, libgcc_eh)" \
    "Debian's gcc-mingw-w64-base $(deb_version gcc-mingw-w64-base), /usr/share/doc/gcc-mingw-w64-base/copyright" \
    /usr/share/doc/gcc-mingw-w64-base/copyright
  section "GNU General Public License version 3 (referred to by the GCC runtime libraries' licence)" \
    "Debian's base-files $(deb_version base-files), /usr/share/common-licenses/GPL-3" \
    /usr/share/common-licenses/GPL-3
} >"$win/THIRD-PARTY-NOTICES.txt"

# Linux: the system's GLEW is linked dynamically; its notice travels with the plug-in too.
lin_name="Qeli_Hatch-$version-linux-x86_64"
lin="$work/$lin_name"
mkdir -p "$lin"
cp "$stripped/Qeli_Hatch.so" "$lin/Qeli_Hatch.so"
cp -R "$docs"/. "$lin/"
{
  printf 'Qeli_Hatch %s for Linux x86-64: third-party notices\n\n' "$version"
  printf 'Qeli_Hatch.so links GLEW %s dynamically (Debian package libglew2.2); nothing\n' "$glew_version"
  printf 'else third-party is built into it.\n'
  section "GLEW $glew_version" "Debian's glew source package ($(sed -n 's/^Version: //p' "$root"/.deps/glew_*.dsc | head -n 1)), LICENSE.txt" \
    "$glew_dir/LICENSE.txt"
} >"$lin/THIRD-PARTY-NOTICES.txt"
{
  printf 'Qeli_Hatch %s for Linux x86-64: run-time dependency\n\n' "$version"
  printf 'Qeli_Hatch.so needs one library beyond what every OpenGL host already has:\n\n'
  printf '    libglew2.2    (GLEW %s, libGLEW.so.2.2)    sudo apt-get install libglew2.2\n\n' "$glew_version"
  printf 'The shared libraries it is linked against, as the loader looks them up:\n'
  objdump -p "$lin/Qeli_Hatch.so" | sed -n 's/^ *NEEDED *//p' | sed 's/^/    /'
} >"$lin/DEPENDENCIES.txt"

deb=$(scripts/package-deb.sh "$version" "$stripped" "$linux_build" "$docs" "$out")

# Fixed times and owners, so that the same build packs to the same bytes.
find "$work" -exec touch -h -d 2000-01-01T00:00:00Z {} +
rm -f "$out/$win_name.zip" "$out/$lin_name.tar.gz" "$out/$debug_name.tar.gz"
(cd "$work" && find "$win_name" | LC_ALL=C sort | zip -X -q -@ "$out/$win_name.zip")
tarball() {
  (cd "$work" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=2000-01-01T00:00:00Z \
    -cf - "$1" | gzip -n -9 >"$out/$1.tar.gz")
}
tarball "$lin_name"
tarball "$debug_name"
for f in "$win_name.zip" "$lin_name.tar.gz" "$deb" "$debug_name.tar.gz"; do
  (cd "$out" && sha256sum "$f" >"$f.sha256")
done
echo "packages in $out:"
(cd "$out" && ls -l "$win_name.zip" "$lin_name.tar.gz" "$deb" "$debug_name.tar.gz" | awk '{print "  " $9 " (" $5 " bytes)"}')
