#!/bin/sh
# Checks docs/parameters.md against the plug-in's own parameter list (ffgl_host --info):
# every parameter, by the name hosts show, has exactly one section with a strip picture
# that exists and is a JPEG, and a line of the values shown; an option parameter's line
# lists every one of its options and nothing else, a range parameter's at least two values,
# all inside its range. Also that the README links the gallery and both animations, and
# that those exist.
# usage: check_gallery.sh FFGL_HOST PLUGIN SOURCE_DIR
set -eu
host=$1; plugin=$2; src=$3
md="$src/docs/parameters.md"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$md" ] || fail "$md is missing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One line per parameter: display name | min | max | options (names joined by "|"), from
# the --info table, whose columns are two or more blanks apart.
"$host" "$plugin" --info | awk '
  /^parameters:/ { table = 1; next }
  table && $1 == "index" { next }
  table {
    split($0, cols, /  +/)
    split(cols[6], range, /\.\./)
    options = ""
    if (cols[8] != "-") {
      n = split(cols[8], parts, /, [0-9]+:/)
      for (i = 1; i <= n; ++i) {
        o = parts[i]; sub(/^0:/, "", o); sub(/=[-0-9.]+$/, "", o)
        options = options (i > 1 ? "|" : "") o
      }
    }
    print cols[3] "\t" range[1] "\t" range[2] "\t" options
  }' >"$work/params"
[ "$(wc -l <"$work/params")" -gt 0 ] || fail "ffgl_host --info listed no parameters"

headings=$(grep -c '^### ' "$md")
[ "$headings" -eq "$(wc -l <"$work/params")" ] ||
  fail "$md has $headings parameter sections for $(wc -l <"$work/params") parameters"

tab=$(printf '\t')
while IFS=$tab read -r name low high options; do
  shown=$(printf '%s' "$name" | tr '_' ' ')
  [ "$(grep -c -Fx "### $shown" "$md")" -eq 1 ] || fail "no single section '### $shown'"
  # The section: from its heading to the next heading.
  awk -v h="### $shown" '$0 == h { on = 1; next } on && /^#/ { exit } on' "$md" >"$work/section"
  picture=$(sed -n 's/^!\[[^]]*\](\(gallery\/[^)]*\.jpg\))$/\1/p' "$work/section")
  [ "$(printf '%s\n' "$picture" | grep -c .)" -eq 1 ] || fail "$shown: not exactly one strip picture"
  [ -s "$src/docs/$picture" ] || fail "$shown: $picture is missing"
  [ "$(head -c 3 "$src/docs/$picture" | od -An -tx1 | tr -d ' ')" = "ffd8ff" ] || fail "$shown: $picture is not a JPEG"
  if [ -n "$options" ]; then
    line=$(grep '^Options, left to right:' "$work/section") || fail "$shown: no line of options"
    shown_options=$(printf '%s\n' "$line" | sed 's/^Options, left to right://' | tr ',' '\n' | sed 's/^ *`\(.*\)`$/\1/')
    expected=$(printf '%s\n' "$options" | tr '|' '\n')
    [ "$(printf '%s\n' "$shown_options" | LC_ALL=C sort)" = "$(printf '%s\n' "$expected" | LC_ALL=C sort)" ] ||
      fail "$shown: options shown [$(printf '%s' "$shown_options" | tr '\n' ',')] are not the plug-in's [$options]"
  else
    line=$(grep '^Values, left to right:' "$work/section") || fail "$shown: no line of values"
    printf '%s\n' "$line" | sed 's/^Values, left to right://' | tr ',' '\n' | sed 's/^ *`\(.*\)`$/\1/' |
      awk -v low="$low" -v high="$high" -v name="$shown" '
        { ++n; if ($0 !~ /^-?[0-9.]+$/ || $0 + 0 < low - 1e-6 || $0 + 0 > high + 1e-6) bad = bad " " $0 }
        END {
          if (n < 2) { print name ": fewer than two values shown" > "/dev/stderr"; exit 1 }
          if (bad != "") { print name ": values outside " low ".." high ":" bad > "/dev/stderr"; exit 1 }
        }' || fail "$shown: bad values"
  fi
done <"$work/params"

readme="$src/README.md"
grep -q '(docs/parameters.md)' "$readme" || fail "README.md does not link docs/parameters.md"
animations=$(grep -o '(docs/[^)]*\.gif)' "$readme" | tr -d '()')
for animation in $animations; do
  [ -s "$src/$animation" ] || fail "README.md shows $animation, which is missing"
  [ "$(head -c 4 "$src/$animation")" = "GIF8" ] || fail "$animation is not a GIF"
done
[ "$(printf '%s\n' "$animations" | grep -c .)" -ge 2 ] || fail "README.md shows fewer than two animations"
echo "gallery: $(wc -l <"$work/params") parameters, each with its strip"
