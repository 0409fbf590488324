#!/bin/sh
# Makes the release packages in dist/ (or OUT_DIR) from a finished build (scripts/build.sh),
# each next to a SHA-256 checksum file that `sha256sum -c` verifies in that folder:
#   Qeli_Hatch-VERSION-windows-x64.zip     Qeli_Hatch.dll, README.txt, THIRD-PARTY-NOTICES.txt
#   Qeli_Hatch-VERSION-linux-x86_64.tar.gz Qeli_Hatch.so, README.txt, THIRD-PARTY-NOTICES.txt,
#                                          DEPENDENCIES.txt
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
for f in "$so" "$dll"; do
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

guide() { sed "s/@VERSION@/$version/g" packaging/user-guide.txt >"$1/README.txt"; }

# Windows: GLEW is compiled into the DLL from source; -static links libstdc++, libgcc,
# libgcc_eh, winpthreads and the MinGW-w64 C runtime's start-up code and libmingwex.
win_name="Qeli_Hatch-$version-windows-x64"
win="$work/$win_name"
mkdir -p "$win"
cp "$dll" "$win/Qeli_Hatch.dll"
guide "$win"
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
cp "$so" "$lin/Qeli_Hatch.so"
guide "$lin"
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
  objdump -p "$so" | sed -n 's/^ *NEEDED *//p' | sed 's/^/    /'
} >"$lin/DEPENDENCIES.txt"

# Fixed times and owners, so that the same build packs to the same bytes.
find "$work" -exec touch -h -d 2000-01-01T00:00:00Z {} +
rm -f "$out/$win_name.zip" "$out/$lin_name.tar.gz"
(cd "$work" && find "$win_name" | LC_ALL=C sort | zip -X -q -@ "$out/$win_name.zip")
(cd "$work" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=2000-01-01T00:00:00Z \
  -cf - "$lin_name" | gzip -n -9 >"$out/$lin_name.tar.gz")
(cd "$out" && sha256sum "$win_name.zip" >"$win_name.zip.sha256" \
  && sha256sum "$lin_name.tar.gz" >"$lin_name.tar.gz.sha256")
echo "packages in $out:"
(cd "$out" && ls -l "$win_name.zip" "$lin_name.tar.gz" | awk '{print "  " $9 " (" $5 " bytes)"}')
