#!/bin/sh
# Installs the Debian package from DIST_DIR on this machine with apt-get, as a user does,
# checks it, and removes it (purge) again, whatever the checks find: ffgl_host is on the
# PATH and, from the FFGL plug-in folder, reports the plug-in exactly as the build does;
# man finds every program's page; the guide and the gallery are in place; and after the
# purge every path the package had installed and the machine did not have before is gone.
# Needs root. Exits 77 (skipped) without it, or when qeli-hatch is already installed
# (a user's install is not ours to remove), and fails when apt would have to install any
# other package: the test changes nothing on the machine but its own package.
# usage: check_deb_install.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR WORK_DIR
set -eu
src=$1; linux_build=$2; dist=$3; work=$4
. "$src/tests/release/release_support.sh"
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
# dpkg's state of the package: empty or not-installed when the machine has none of it.
state() { dpkg-query -W -f='${db:Status-Status}' qeli-hatch 2>/dev/null || true; }
case $(state) in
  ""|not-installed) ;;
  *) skip "qeli-hatch is on this machine already ($(state))" ;;
esac
deb_version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
deb="$(cd "$dist" && pwd)/qeli-hatch_${deb_version}_amd64.deb"
[ -s "$deb" ] || fail "$(basename "$deb") was not made"

rm -rf "$work"
mkdir -p "$work"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=120 "$@"; }
# Which of the package's paths the machine has before: shared folders such as /usr/bin,
# and never one of its files, which the install would replace.
dpkg-deb -c "$deb" | awk '{ print substr($1, 1, 1) " " substr($6, 2) }' | sed 's#/$##' >"$work/contents"
while read -r kind path; do
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ "$kind" = d ] || fail "$path is on this machine already; the install would replace it"
    echo "$path"
  fi
done <"$work/contents" >"$work/there-before"

# Whatever dpkg knows of the package from here on is this test's own: purge it (dpkg
# alone: nothing else is to be removed, and it is quicker than apt-get).
remove() {
  case $(state) in
    ""|not-installed) ;;
    *)
      if ! dpkg --purge qeli-hatch >"$work/purge.txt" 2>&1; then
        # dpkg does not wait for a lock that another package tool holds; apt-get does.
        apt_get purge -y qeli-hatch >>"$work/purge.txt" 2>&1 || { cat "$work/purge.txt" >&2; echo "FAIL: purge failed" >&2; }
      fi ;;
  esac
}
trap 'status=$?; remove; exit $status' EXIT
trap 'exit 1' INT TERM HUP

# apt-get asks before it installs anything besides the package named; --assume-no makes
# that question a refusal, so the package is installed alone or not at all.
if ! apt_get install --assume-no --no-install-recommends "$deb" >"$work/install.txt" 2>&1; then
  cat "$work/install.txt" >&2
  if grep -q '^Abort.' "$work/install.txt"; then
    fail "installing the package would also install other packages (run scripts/install-deps.sh)"
  fi
  fail "apt-get install failed"
fi
[ "$(state)" = installed ] || fail "qeli-hatch is not installed ($(state))"
dpkg -L qeli-hatch >"$work/listed"

plugin=/usr/lib/x86_64-linux-gnu/ffgl/Qeli_Hatch.so
[ "$(command -v ffgl_host)" = /usr/bin/ffgl_host ] || fail "ffgl_host on the PATH is '$(command -v ffgl_host || true)'"
ffgl_host "$plugin" --info >"$work/info-installed.txt" || fail "the installed ffgl_host cannot load $plugin"
"$linux_build/ffgl_host" "$linux_build/Qeli_Hatch.so" --info >"$work/info-build.txt"
diff -u "$work/info-build.txt" "$work/info-installed.txt" >&2 || fail "the installed plug-in reports otherwise than the build"
parameters=$(awk '/^parameters:/ { table = 1; next } table && $1 != "index" && NF { ++n } END { print n + 0 }' "$work/info-installed.txt")
[ "$parameters" -eq 22 ] || fail "the installed plug-in lists $parameters parameters, not 22"
# The GStreamer plug-in finds the installed effect in the FFGL folder by itself.
if grep -qx /usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstffgl.so "$work/listed"; then
  env -u FFGL_PLUGIN_PATH -u GST_PLUGIN_PATH GST_REGISTRY="$work/gst-registry.bin" gst-inspect-1.0 ffgl-ql19 \
    >"$work/gst-inspect.txt" 2>&1 || fail "gst-inspect-1.0 ffgl-ql19 fails: $(head -n 3 "$work/gst-inspect.txt")"
  properties=$(grep -c ': FFGL parameter ' "$work/gst-inspect.txt" || true)
  [ "$properties" -eq 22 ] || fail "gst-inspect-1.0 ffgl-ql19 lists $properties parameters, not 22"
fi
for program in $(sed -n 's#^/usr/bin/##p' "$work/listed"); do
  [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program finds '$(man -w "$program" 2>&1)'"
done
for f in README.txt parameters.html copyright changelog.Debian.gz; do
  [ -s "/usr/share/doc/qeli-hatch/$f" ] || fail "/usr/share/doc/qeli-hatch/$f was not installed"
done

remove
case $(state) in ""|not-installed) ;; *) fail "qeli-hatch is still on the machine ($(state))" ;; esac
left=""
while read -r path; do
  [ "$path" = "/." ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    grep -qxF "$path" "$work/there-before" || left="$left $path"
  fi
done <"$work/listed"
[ -z "$left" ] || fail "the purge left behind:$left"
echo "qeli-hatch installed ($(wc -l <"$work/listed") paths), checked and purged: ok"
