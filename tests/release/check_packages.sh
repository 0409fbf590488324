#!/bin/sh
# Makes the release packages from this build into a scratch folder and checks what a user
# downloads: the checksum files verify (and catch a changed byte), each package unpacks
# to exactly its listed files, the DLL and the .so in them are the build's bytes, the
# notices carry GLEW's licence text as it stands in the GLEW source tree (and, for the
# DLL, the MinGW-w64 and GCC runtime licences), the guide names every parameter the
# plug-in reports, and the Linux package states its GLEW dependency.
# usage: check_packages.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR FFGL_HOST WORK_DIR
set -eu
src=$1; linux_build=$2; windows_build=$3; host=$4; work=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
dist="$work/dist"
QELI_LINUX_BUILD=$linux_build QELI_WINDOWS_BUILD=$windows_build "$src/scripts/package.sh" "$dist" >/dev/null

version=$(cat "$linux_build/release-version.txt")
printf '%s\n' "$version" | grep -Eq '^[0-9]+\.[0-9]+\.[0-9]+$' || fail "release version '$version' is not x.y.z"
zip_name="Qeli_Hatch-$version-windows-x64.zip"
tar_name="Qeli_Hatch-$version-linux-x86_64.tar.gz"
for f in "$zip_name" "$tar_name"; do
  [ -s "$dist/$f" ] || fail "$f was not made"
  [ -s "$dist/$f.sha256" ] || fail "$f.sha256 was not made"
  (cd "$dist" && sha256sum --quiet -c "$f.sha256") || fail "$f does not match $f.sha256"
  # The checksum must notice a changed byte.
  cp "$dist/$f" "$work/tampered"
  printf 'x' | dd of="$work/tampered" bs=1 seek=100 conv=notrunc 2>/dev/null
  sed "s#  $f\$#  tampered#" "$dist/$f.sha256" >"$work/tampered.sha256"
  if (cd "$work" && sha256sum --quiet -c tampered.sha256 2>/dev/null); then fail "$f.sha256 accepts a changed file"; fi
done

mkdir -p "$work/win" "$work/lin"
unzip -q "$dist/$zip_name" -d "$work/win"
tar -xzf "$dist/$tar_name" -C "$work/lin"
win="$work/win/Qeli_Hatch-$version-windows-x64"
lin="$work/lin/Qeli_Hatch-$version-linux-x86_64"
listing() { (cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' '); }
[ "$(listing "$work/win")" = "./Qeli_Hatch-$version-windows-x64/Qeli_Hatch.dll ./Qeli_Hatch-$version-windows-x64/README.txt ./Qeli_Hatch-$version-windows-x64/THIRD-PARTY-NOTICES.txt " ] ||
  fail "the zip holds: $(listing "$work/win")"
[ "$(listing "$work/lin")" = "./Qeli_Hatch-$version-linux-x86_64/DEPENDENCIES.txt ./Qeli_Hatch-$version-linux-x86_64/Qeli_Hatch.so ./Qeli_Hatch-$version-linux-x86_64/README.txt ./Qeli_Hatch-$version-linux-x86_64/THIRD-PARTY-NOTICES.txt " ] ||
  fail "the tarball holds: $(listing "$work/lin")"

cmp -s "$win/Qeli_Hatch.dll" "$windows_build/Qeli_Hatch.dll" || fail "the zip's DLL differs from the build's"
cmp -s "$lin/Qeli_Hatch.so" "$linux_build/Qeli_Hatch.so" || fail "the tarball's .so differs from the build's"

# A text is contained in another, line breaks and all.
flat() { tr '\n' '\001' <"$1"; }
contains() { flat "$1" | grep -Fq "$(flat "$2")"; }
glew_licence=$(ls -d "$src"/.deps/glew-*/LICENSE.txt | sort | tail -n 1)
for notices in "$win/THIRD-PARTY-NOTICES.txt" "$lin/THIRD-PARTY-NOTICES.txt"; do
  grep -q 'GLEW' "$notices" || fail "$notices does not name GLEW"
  contains "$notices" "$glew_licence" || fail "$notices lacks GLEW's licence text"
done
contains "$win/THIRD-PARTY-NOTICES.txt" /usr/share/doc/mingw-w64-x86-64-dev/copyright ||
  fail "the DLL's notices lack the MinGW-w64 runtime's licence"
contains "$win/THIRD-PARTY-NOTICES.txt" /usr/share/doc/gcc-mingw-w64-base/copyright ||
  fail "the DLL's notices lack the GCC runtime libraries' licence"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$win/THIRD-PARTY-NOTICES.txt" || fail "the DLL's notices lack the runtime exception"

grep -q 'libglew2.2' "$lin/DEPENDENCIES.txt" || fail "DEPENDENCIES.txt does not name libglew2.2"
grep -q 'libGLEW.so' "$lin/DEPENDENCIES.txt" || fail "DEPENDENCIES.txt does not list the linked GLEW library"

# Every parameter the plug-in reports, by the name hosts show, has its line in the guide.
cmp -s "$win/README.txt" "$lin/README.txt" || fail "the two packages carry different guides"
grep -q "Qeli_Hatch $version" "$win/README.txt" || fail "the guide does not carry the version"
names=$("$host" "$linux_build/Qeli_Hatch.so" --info | awk '
  /^parameters:/ { table = 1; next }
  table && $1 == "index" { next }
  table { split($0, cols, /  +/); print cols[3] }')
[ -n "$names" ] || fail "ffgl_host --info listed no parameters"
printf '%s\n' "$names" | while read -r name; do
  shown=$(printf '%s' "$name" | tr '_' ' ')
  grep -q "^$shown  " "$win/README.txt" || fail "the guide has no line for $shown"
done
for word in FX_PASS_TIMES FX_PERF perf_on perf.log; do
  grep -q "$word" "$win/README.txt" || fail "the guide does not mention $word"
done
echo "packages $zip_name and $tar_name: ok"
