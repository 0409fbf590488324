#!/bin/sh
# Checks the Debian package in DIST_DIR (made and moved there by make_packages.sh): lintian
# finds no error or warning, and every tag the package overrides has its reason; it holds
# exactly the plug-in in the FFGL plug-in folder, the programs with their manual pages,
# the guide, the gallery, changelog.Debian.gz and copyright; its binaries are the build's
# stripped, with their debug files in the debug archive; Depends is what dpkg-shlibdeps
# finds for them; copyright is machine-readable and carries, as they stand, the licences of
# the projects compiled into the programs.
# usage: check_deb.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR WORK_DIR
set -eu
src=$1; linux_build=$2; dist=$3; work=$4
. "$src/tests/release/release_support.sh"

rm -rf "$work"
mkdir -p "$work"
version=$(cat "$linux_build/release-version.txt")
deb_version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
deb="$dist/qeli-hatch_${deb_version}_amd64.deb"
[ -s "$deb" ] || fail "$(basename "$deb") was not made"

# lintian, with the package's own overrides, each under a comment that gives its reason.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || grep -Eq '^[EW]: ' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian reports errors or warnings"
fi

# Unpacked as dpkg-shlibdeps expects a package's files: below debian/, with DEBIAN/.
root="$work/src/debian/qeli-hatch"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$root/DEBIAN"
awk '/^#/ { reason = 1; next } /^[ \t]*$/ { next } { if (!reason) { print; bad = 1 } reason = 0 } END { exit bad }' \
  "$root/usr/share/lintian/overrides/qeli-hatch" >"$work/bare-overrides" ||
  fail "lintian overrides without a reason above them: $(cat "$work/bare-overrides")"

plugin_dir=usr/lib/x86_64-linux-gnu/ffgl
doc=usr/share/doc/qeli-hatch
programs=ffgl_host
[ -f "$linux_build/ffgl_preview" ] && programs="$programs ffgl_preview"
gst_dir=usr/lib/x86_64-linux-gnu/gstreamer-1.0
gst_plugin=""
[ -f "$linux_build/gstreamer-1.0/libgstffgl.so" ] && gst_plugin=libgstffgl.so
pictures=$(sed -n 's/^!\[[^]]*\](gallery\/\([^)]*\))$/\1/p' "$src/docs/parameters.md")
expected=$({
  echo "./$plugin_dir/Qeli_Hatch.so"
  [ -z "$gst_plugin" ] || echo "./$gst_dir/$gst_plugin"
  for p in $programs; do echo "./usr/bin/$p"; echo "./usr/share/man/man1/$p.1.gz"; done
  for f in README.txt parameters.html changelog.Debian.gz copyright; do echo "./$doc/$f"; done
  for p in $pictures; do echo "./$doc/gallery/$p"; done
  echo "./usr/share/lintian/overrides/qeli-hatch"
} | LC_ALL=C sort | tr '\n' ' ')
held=$(cd "$root" && find . -path ./DEBIAN -prune -o ! -type d -print | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "$expected" ] || fail "the package holds: $held; expected: $expected"

field() { sed -n "s/^$1: //p" "$root/DEBIAN/control"; }
[ "$(field Package)" = qeli-hatch ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$deb_version" ] || fail "Version is '$(field Version)', the changelog's $deb_version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"

# The binaries, against the build's stripped, with the debug archive's files.
mkdir -p "$work/debug"
tar -xzf "$dist/Qeli_Hatch-$version-debug.tar.gz" -C "$work/debug"
debug="$work/debug/Qeli_Hatch-$version-debug"
check_shipped_binary "$root/$plugin_dir/Qeli_Hatch.so" "$linux_build/Qeli_Hatch.so" "$debug/Qeli_Hatch.so.debug" "$work/so"
for p in $programs; do
  check_shipped_binary "$root/usr/bin/$p" "$linux_build/$p" "$debug/$p.debug" "$work/$p"
done
[ -z "$gst_plugin" ] || check_shipped_binary "$root/$gst_dir/$gst_plugin" "$linux_build/gstreamer-1.0/$gst_plugin" \
  "$debug/$gst_plugin.debug" "$work/gst"

# Debian's hardening, in the shipped binaries: hardening-check finds bind-now, read-only
# relocations, the stack protector and fortified functions in each (control-flow
# protection is not among Debian 12's default flags), and lintian names no hardening tag,
# not even among its information.
for binary in "$root/$plugin_dir/Qeli_Hatch.so" $(for p in $programs; do echo "$root/usr/bin/$p"; done); do
  hardening-check --nocfprotection "$binary" >"$work/hardening.txt" 2>&1 ||
    fail "hardening-check: $(grep -v ': yes' "$work/hardening.txt" | tr '\n' ' ')"
done
lintian --display-info "$deb" >"$work/lintian-info.txt" 2>&1 || true
if grep -q ' hardening-' "$work/lintian-info.txt"; then
  fail "lintian: $(grep ' hardening-' "$work/lintian-info.txt" | tr '\n' ' ')"
fi

# Depends: what dpkg-shlibdeps finds for the package's binaries, word for word.
printf 'Source: qeli-hatch\n\nPackage: qeli-hatch\nArchitecture: amd64\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O -edebian/qeli-hatch/$plugin_dir/Qeli_Hatch.so \
  $(for p in $programs; do printf ' -edebian/qeli-hatch/usr/bin/%s' "$p"; done) \
  $([ -z "$gst_plugin" ] || printf ' -edebian/qeli-hatch/%s/%s' "$gst_dir" "$gst_plugin") | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found nothing"
[ "$(field Depends)" = "$shlibs" ] || fail "Depends is '$(field Depends)'; dpkg-shlibdeps says '$shlibs'"
case $shlibs in *libglew2.2*) ;; *) fail "Depends does not name libglew2.2" ;; esac

# Manual pages: present, well formed, named after their program.
for p in $programs; do
  page="$root/usr/share/man/man1/$p.1.gz"
  gzip -t "$page" || fail "$p.1.gz is not gzip"
  zcat "$page" | sed -n '/^\.SH NAME/{n;p;q}' | grep -q "^$p \\\\- " || fail "$p.1 has no NAME line for $p"
  zcat "$page" | grep -q "^\\.TH .* \"$p $version\"" || fail "$p.1 does not carry $p $version"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$p.1: $warnings"
  # How to call it, and for the window what its keys do and what its exit status says,
  # each under a heading of its own.
  sections="SYNOPSIS"
  [ "$p" = ffgl_preview ] && sections="SYNOPSIS KEYS EXIT.STATUS"
  for section in $sections; do
    zcat "$page" | grep -q "^\.SH \"\?${section}\"\?\$" || fail "$p.1 has no section ${section}"
  done
done

# The guide, the gallery and the changelog.
grep -q "Qeli_Hatch $version" "$root/$doc/README.txt" || fail "the guide does not carry the version"
check_guide_and_gallery "$root/$doc" "the Debian package"
zcat "$root/$doc/changelog.Debian.gz" | cmp -s - "$src/packaging/debian/changelog" ||
  fail "changelog.Debian.gz is not packaging/debian/changelog"

# copyright: machine-readable, its own paragraphs first, then each compiled-in project's
# licence paragraphs as they stand in its Debian package (trailing blanks aside).
copyright="$root/$doc/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "copyright has no paragraph for the package's own files"
normalised() { sed 's/[ \t]*$//' "$1" | tr '\n' '\001'; }
# usage: check_carried PROGRAM DEBIAN_PACKAGE SOURCE_PACKAGE
check_carried() {
  grep -q "^Comment: Compiled into .*/usr/bin/$1[ ,].*from Debian's $2 " "$copyright" ||
    fail "copyright does not say that $1 carries $2's code"
  awk 'BEGIN { RS = ""; FS = "\n" } $1 ~ /^License:/ && NF > 1 { print; print "" }' "/usr/share/doc/$2/copyright" |
    awk -v dir="$work/licences" 'BEGIN { RS = ""; FS = "\n"; system("mkdir -p " dir) } { print > (dir "/" NR) }'
  for paragraph in "$work"/licences/*; do
    normalised "$copyright" | grep -Fq "$(normalised "$paragraph")" ||
      fail "copyright lacks $2's '$(head -n 1 "$paragraph")' as it stands"
  done
  rm -rf "$work/licences"
  case $(field Built-Using) in *"$3 (= "*) ;; *) fail "Built-Using does not name $3" ;; esac
}
check_carried ffgl_host libstb-dev libstb
check_carried ffgl_host libcli11-dev cli11
case " $programs " in *" ffgl_preview "*) check_carried ffgl_preview libimgui-dev imgui ;; esac

echo "$(basename "$deb"): ok ($(wc -c <"$deb") bytes; $programs; Depends: $shlibs)"
