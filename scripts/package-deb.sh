#!/bin/sh
# Makes the Debian package qeli-hatch_DEBVERSION_amd64.deb in OUT_DIR from the release's
# stripped binaries, its user guide and its parameter gallery (scripts/package.sh runs it):
#   /usr/lib/x86_64-linux-gnu/ffgl/Qeli_Hatch.so   the plug-in, in the FFGL plug-in folder
#   /usr/bin/ffgl_host, /usr/bin/ffgl_preview      the programs (the preview when built)
#   /usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstffgl.so
#                                                  the GStreamer plug-in (when built): an
#                                                  element per effect in the FFGL folder
#   /usr/share/man/man1/PROGRAM.1.gz               their manual pages, made by help2man
#   /usr/share/doc/qeli-hatch/                     README.txt (the guide), parameters.html
#                                                  and gallery/, changelog.Debian.gz, copyright
# DEBVERSION and the package's date come from packaging/debian/changelog, whose newest
# entry must be for this release. Depends is worked out by dpkg-shlibdeps; the control file
# is written by dpkg-gencontrol; Built-Using names the Debian source packages whose code
# the programs carry. Prints the package's file name.
# usage: package-deb.sh VERSION STRIPPED_DIR BUILD_DIR DOCS_DIR OUT_DIR
set -eu
version=$1; stripped=$2; build=$3; docs=$4; out=$5
root=$(cd "$(dirname "$0")/.." && pwd)
packaging="$root/packaging"
fail() { echo "package-deb.sh: $*" >&2; exit 2; }
umask 022

deb_version=$(dpkg-parsechangelog -l "$packaging/debian/changelog" -S Version)
[ "${deb_version%-*}" = "$version" ] ||
  fail "packaging/debian/changelog's newest entry is $deb_version; add one for $version"
# The package's one date, for every file in it and for the manual pages.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$packaging/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package's files where dpkg-shlibdeps and dpkg-gencontrol expect them: below debian/,
# next to the control file and the changelog they read.
pkg="$work/src/debian/qeli-hatch"
plugin_dir=usr/lib/x86_64-linux-gnu/ffgl
gst_dir=usr/lib/x86_64-linux-gnu/gstreamer-1.0
gst_plugin=""
[ -f "$stripped/libgstffgl.so" ] && gst_plugin=libgstffgl.so
doc=usr/share/doc/qeli-hatch
mkdir -p "$pkg/DEBIAN" "$pkg/$plugin_dir" "$pkg/usr/bin" "$pkg/usr/share/man/man1" "$pkg/$doc"

install -m 644 "$stripped/Qeli_Hatch.so" "$pkg/$plugin_dir/"
if [ -n "$gst_plugin" ]; then
  mkdir -p "$pkg/$gst_dir"
  install -m 644 "$stripped/$gst_plugin" "$pkg/$gst_dir/"
fi
programs=ffgl_host
[ -f "$stripped/ffgl_preview" ] && programs="$programs ffgl_preview"
for program in $programs; do
  install -m 755 "$stripped/$program" "$pkg/usr/bin/"
  # The page is made from the program's own --help and --version.
  include=""
  [ -f "$packaging/man/$program.h2m" ] && include="--include=$packaging/man/$program.h2m"
  # shellcheck disable=SC2086
  help2man --no-info --section=1 $include \
    --output="$work/$program.1" "$pkg/usr/bin/$program" ||
    fail "help2man could not make the manual page of $program"
  gzip -9n <"$work/$program.1" >"$pkg/usr/share/man/man1/$program.1.gz"
done

install -m 644 "$docs/README.txt" "$docs/parameters.html" "$pkg/$doc/"
mkdir -p "$pkg/$doc/gallery"
install -m 644 "$docs"/gallery/* "$pkg/$doc/gallery/"
gzip -9n <"$packaging/debian/changelog" >"$pkg/$doc/changelog.Debian.gz"
chmod 644 "$pkg/$doc/changelog.Debian.gz"
carried="/$plugin_dir/Qeli_Hatch.so=$build/Qeli_Hatch.so"
for program in $programs; do carried="$carried /usr/bin/$program=$build/$program"; done
[ -n "$gst_plugin" ] && carried="$carried /$gst_dir/$gst_plugin=$build/gstreamer-1.0/$gst_plugin"
# shellcheck disable=SC2086
"$root/scripts/deb-copyright.sh" "$packaging/debian/copyright" "$work/carried" $carried >"$pkg/$doc/copyright"
if [ -s "$packaging/debian/lintian-overrides" ]; then
  mkdir -p "$pkg/usr/share/lintian/overrides"
  install -m 644 "$packaging/debian/lintian-overrides" "$pkg/usr/share/lintian/overrides/qeli-hatch"
fi

cp "$packaging/debian/control" "$packaging/debian/changelog" "$work/src/debian/"
elves="-edebian/qeli-hatch/$plugin_dir/Qeli_Hatch.so"
for program in $programs; do elves="$elves -edebian/qeli-hatch/usr/bin/$program"; done
[ -n "$gst_plugin" ] && elves="$elves -edebian/qeli-hatch/$gst_dir/$gst_plugin"
# The description's last lines, one per program (dpkg expands ${Newline}).
description="The offline host ffgl_host runs FFGL plug-ins on pictures and video files."
case " $programs " in
  *" ffgl_preview "*)
    description="$description\${Newline}The live preview ffgl_preview shows one in a window, with its controls." ;;
esac
built_using=$(xargs -r dpkg-query -W -f='${source:Package} (= ${source:Version}), ' <"$work/carried" | sed 's/, $//')
(
  cd "$work/src"
  # shellcheck disable=SC2086
  dpkg-shlibdeps -Tdebian/substvars $elves
  printf 'qeli:Programs=%s\nqeli:Built-Using=%s\n' "$description" "$built_using" >>debian/substvars
  dpkg-gencontrol -pqeli-hatch -Tdebian/substvars -fdebian/files -P"$pkg"
)
(cd "$pkg" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
name="qeli-hatch_${deb_version}_amd64.deb"
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out/$name" >/dev/null
echo "$name"
