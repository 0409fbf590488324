#!/bin/sh
# Checks what a user downloads, in DIST_DIR, where the release packages were moved after
# they were made (make_packages.sh): every checksum file verifies there (and catches a
# changed byte); the zip and the tarball unpack to exactly their listed files; the DLL and
# the .so in them are the build's stripped, at least 40 % smaller, and gdb names the
# plug-in's functions with the debug files of the debug archive; the notices are, section
# by section, the licence files they are copied from; DEPENDENCIES.txt lists what the
# shipped .so is linked against; the guide names every parameter the plug-in reports and
# points to the parameter gallery beside it, which both packages carry.
# The Debian package is checked by check_deb.sh.
# usage: check_packages.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR FFGL_HOST DIST_DIR WORK_DIR
set -eu
src=$1; linux_build=$2; windows_build=$3; host=$4; dist=$5; work=$6
. "$src/tests/release/release_support.sh"

rm -rf "$work"
mkdir -p "$work"

version=$(cat "$linux_build/release-version.txt")
printf '%s\n' "$version" | grep -Eq '^[0-9]+\.[0-9]+\.[0-9]+$' || fail "release version '$version' is not x.y.z"
zip_name="Qeli_Hatch-$version-windows-x64.zip"
tar_name="Qeli_Hatch-$version-linux-x86_64.tar.gz"
debug_name="Qeli_Hatch-$version-debug.tar.gz"
deb_name="qeli-hatch_$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)_amd64.deb"
for f in "$zip_name" "$tar_name" "$debug_name" "$deb_name"; do
  [ -s "$dist/$f" ] || fail "$f was not made"
  [ -s "$dist/$f.sha256" ] || fail "$f.sha256 was not made"
  # The packages were made in another folder: the checksum must name the file alone.
  (cd "$dist" && sha256sum --quiet -c "$f.sha256") || fail "$f does not match $f.sha256 once moved to another folder"
  # The checksum must notice a changed byte.
  cp "$dist/$f" "$work/tampered"
  printf 'x' | dd of="$work/tampered" bs=1 seek=100 conv=notrunc 2>/dev/null
  sed "s#  $f\$#  tampered#" "$dist/$f.sha256" >"$work/tampered.sha256"
  if (cd "$work" && sha256sum --quiet -c tampered.sha256 >/dev/null 2>&1); then fail "$f.sha256 accepts a changed file"; fi
done

mkdir -p "$work/win" "$work/lin" "$work/debug"
unzip -q "$dist/$zip_name" -d "$work/win"
tar -xzf "$dist/$tar_name" -C "$work/lin"
tar -xzf "$dist/$debug_name" -C "$work/debug"
win="$work/win/Qeli_Hatch-$version-windows-x64"
lin="$work/lin/Qeli_Hatch-$version-linux-x86_64"
debug="$work/debug/Qeli_Hatch-$version-debug"
listing() { (cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' '); }
pictures=$(sed -n 's/^!\[[^]]*\](gallery\/\([^)]*\))$/\1/p' "$src/docs/parameters.md" | LC_ALL=C sort)
expected_listing() {
  { for f in "$@"; do echo "./$f"; done; for p in $pictures; do echo "./gallery/$p"; done; } | LC_ALL=C sort | tr '\n' ' '
}
[ "$(listing "$win")" = "$(expected_listing Qeli_Hatch.dll README.txt THIRD-PARTY-NOTICES.txt parameters.html)" ] ||
  fail "the zip holds: $(listing "$work/win")"
[ "$(listing "$lin")" = "$(expected_listing DEPENDENCIES.txt Qeli_Hatch.so README.txt THIRD-PARTY-NOTICES.txt parameters.html)" ] ||
  fail "the tarball holds: $(listing "$work/lin")"
[ "$(ls "$work/win")" = "Qeli_Hatch-$version-windows-x64" ] || fail "the zip does not unpack into one folder"
[ "$(ls "$work/lin")" = "Qeli_Hatch-$version-linux-x86_64" ] || fail "the tarball does not unpack into one folder"
debug_files="Qeli_Hatch.dll.debug Qeli_Hatch.so.debug ffgl_host.debug"
[ -f "$linux_build/ffgl_preview" ] && debug_files="$debug_files ffgl_preview.debug"
[ -f "$linux_build/gstreamer-1.0/libgstffgl.so" ] && debug_files="$debug_files libgstffgl.so.debug"
[ "$(listing "$debug")" = "$(for f in $debug_files; do echo "./$f"; done | LC_ALL=C sort | tr '\n' ' ')" ] ||
  fail "the debug archive holds: $(listing "$debug")"

check_shipped_binary "$win/Qeli_Hatch.dll" "$windows_build/Qeli_Hatch.dll" "$debug/Qeli_Hatch.dll.debug" "$work/dll"
check_shipped_binary "$lin/Qeli_Hatch.so" "$linux_build/Qeli_Hatch.so" "$debug/Qeli_Hatch.so.debug" "$work/so"

# The notices: after their opening lines, one section per licence, each under a heading
# of two rules around its title and origin, holding the licence file as it stands. Each
# section's body goes to SPLIT_DIR/N.body and its title to SPLIT_DIR/N.title.
split_notices() {
  rm -rf "$2"
  mkdir -p "$2"
  awk -v dir="$2" '
    { line[++n] = $0 }
    END {
      rule = "========================================================================"
      count = 0
      for (i = 1; i + 3 <= n; ++i)
        if (line[i] == rule && line[i + 3] == rule && line[i + 2] ~ /^Licence text taken from /)
          start[++count] = i
      for (k = 1; k <= count; ++k) {
        print line[start[k] + 1] > (dir "/" k ".title")
        first = start[k] + 5
        last = (k < count) ? start[k + 1] - 2 : n
        printf "" > (dir "/" k ".body")
        for (i = first; i <= last; ++i) print line[i] > (dir "/" k ".body")
      }
    }' "$1"
}
# usage: check_notices NOTICES WHAT TITLE_START=LICENCE_FILE...
check_notices() {
  notices=$1; what=$2; shift 2
  split_notices "$notices" "$work/sections"
  count=$(find "$work/sections" -name '*.title' | wc -l)
  [ "$count" -eq $# ] || fail "$what: $count licence sections, expected $#"
  k=0
  for pair in "$@"; do
    k=$((k + 1)); title=${pair%%=*}; file=${pair#*=}
    case $(cat "$work/sections/$k.title") in
      "$title"*) ;;
      *) fail "$what: section $k is '$(cat "$work/sections/$k.title")', expected '$title'" ;;
    esac
    cmp -s "$work/sections/$k.body" "$file" || fail "$what: section '$title' is not $file as it stands"
  done
}
glew_licence=$(ls -d "$src"/.deps/glew-*/LICENSE.txt | sort | tail -n 1)
check_notices "$win/THIRD-PARTY-NOTICES.txt" "the DLL's notices" \
  "GLEW =$glew_licence" \
  "MinGW-w64 runtime =/usr/share/doc/mingw-w64-x86-64-dev/copyright" \
  "GCC runtime libraries =/usr/share/doc/gcc-mingw-w64-base/copyright" \
  "GNU General Public License version 3 =/usr/share/common-licenses/GPL-3"
check_notices "$lin/THIRD-PARTY-NOTICES.txt" "the .so's notices" "GLEW =$glew_licence"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$win/THIRD-PARTY-NOTICES.txt" || fail "the DLL's notices lack the runtime exception"

# DEPENDENCIES.txt: the install line, and below its heading exactly the libraries the
# shipped .so names as NEEDED.
grep -q 'libglew2.2' "$lin/DEPENDENCIES.txt" || fail "DEPENDENCIES.txt does not name libglew2.2"
listed=$(sed -n '/^The shared libraries it is linked against/,$p' "$lin/DEPENDENCIES.txt" | sed '1d; s/^ *//')
needed=$(objdump -p "$lin/Qeli_Hatch.so" | sed -n 's/^ *NEEDED *//p')
[ -n "$needed" ] || fail "objdump -p finds no NEEDED library in the shipped .so"
[ "$listed" = "$needed" ] ||
  fail "DEPENDENCIES.txt lists [$(echo $listed)], the shipped .so needs [$(echo $needed)]"
printf '%s\n' "$listed" | grep -q '^libGLEW\.so' || fail "DEPENDENCIES.txt does not list the linked GLEW library"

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
check_guide_and_gallery "$win" "the zip"
check_guide_and_gallery "$lin" "the tarball"
echo "packages $zip_name, $tar_name and $debug_name: ok" \
  "(DLL $(wc -c <"$win/Qeli_Hatch.dll") bytes, build's $(wc -c <"$windows_build/Qeli_Hatch.dll");" \
  ".so $(wc -c <"$lin/Qeli_Hatch.so") bytes, build's $(wc -c <"$linux_build/Qeli_Hatch.so"))"
