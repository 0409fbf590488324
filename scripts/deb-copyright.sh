#!/bin/sh
# Prints the Debian package's copyright file (machine-readable format 1.0): the package's
# own paragraphs (packaging/debian/copyright), then, for every other project whose code a
# shipped binary carries, the Files and License paragraphs of that project's copyright file
# in the Debian package its code was compiled from, as they stand there. Their Files
# patterns are put under a folder named after the project (stb/*, imgui/*, CLI11/*); the
# paragraphs of Debian's own packaging (debian/*) are left out.
# A project's code counts as carried when the build's unstripped binary holds one of its
# symbols; the names of those Debian packages go to PACKAGES_OUT, one a line. A licence
# name used by two projects with different texts is an error.
# usage: deb-copyright.sh OWN_COPYRIGHT PACKAGES_OUT INSTALLED_PATH=BUILD_BINARY...
set -eu
own=$1; packages_out=$2; shift 2
fail() { echo "deb-copyright.sh: $*" >&2; exit 2; }
[ -s "$own" ] || fail "$own is missing"

# project | Debian package that holds its source and copyright | a symbol its code brings
embeddable="stb|libstb-dev|stbi_
imgui|libimgui-dev|ImGui::
CLI11|libcli11-dev|CLI::"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/carried"
for pair in "$@"; do
  installed=${pair%%=*}; binary=${pair#*=}
  [ -f "$binary" ] || fail "$binary is missing"
  nm -C "$binary" 2>/dev/null | awk '{ $1 = $2 = ""; print }' | sed 's/^ *//' >"$work/symbols"
  printf '%s\n' "$embeddable" | while IFS='|' read -r project package symbol; do
    if grep -q -F "$symbol" "$work/symbols"; then
      printf '%s|%s|%s\n' "$project" "$package" "$installed" >>"$work/carried"
    fi
  done
done

cut -d'|' -f2 "$work/carried" | LC_ALL=C sort -u >"$packages_out"
cat "$own"
# One block per project, its installed binaries joined.
cut -d'|' -f1,2 "$work/carried" | LC_ALL=C sort -u | while IFS='|' read -r project package; do
  binaries=$(awk -F'|' -v p="$project" '$1 == p { printf "%s%s", sep, $3; sep = ", " }' "$work/carried")
  file=/usr/share/doc/$package/copyright
  [ -s "$file" ] || fail "$file is missing (package $package)"
  version=$(dpkg-query -W -f='${Version}' "$package")
  # shellcheck disable=SC2016
  awk -v prefix="$project/" -v note="Compiled into $binaries from Debian's $package $version." '
    BEGIN { RS = ""; FS = "\n" }
    $1 ~ /^Files:/ {
      # The Files field, continuation lines included, with every pattern under prefix.
      n = 1; value = substr($1, 7)
      while (n < NF && $(n + 1) ~ /^[ \t]/) { ++n; value = value " " $n }
      count = split(value, patterns, /[ \t]+/); files = ""; own = 1
      for (i = 1; i <= count; ++i) {
        if (patterns[i] == "") continue
        if (patterns[i] !~ /^debian\//) own = 0
        files = files " " prefix patterns[i]
      }
      if (own) next
      printf "\nFiles:%s\n", files
      for (i = n + 1; i <= NF; ++i) {
        print $i
        if ($i ~ /^Comment:/) {
          while (i < NF && $(i + 1) ~ /^[ \t]/) print $(++i)
          if (!noted) { print " " note; noted = 1 }
        }
      }
      if (!noted) { print "Comment: " note; noted = 1 }
      next
    }
    $1 ~ /^License:/ { printf "\n%s\n", $0 }
  ' "$file"
done >"$work/embedded"

# Licence paragraphs once each: the same name must mean the same text.
awk '
  BEGIN { RS = ""; FS = "\n" }
  $1 ~ /^License:/ {
    name = $1; text = $0; gsub(/[ \t]+\n/, "\n", text); sub(/[ \t]+$/, "", text)
    if (name in seen) {
      if (seen[name] != text) { print "two different texts for " name > "/dev/stderr"; bad = 1 }
      next
    }
    seen[name] = text
  }
  { printf "\n%s\n", $0 }
  END { exit bad }
' "$work/embedded" || fail "a licence name stands for two texts; name them apart"
