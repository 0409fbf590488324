# What the release checks share (sourced): stripping a build's binary as the release does,
# reading a crash address with a debug file, and the guide and gallery every package
# carries. Needs $src (the source tree) set by the sourcing script.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A stripped copy of a build's binary made here, the way a release binary must be made:
# the debug information taken out (all of it from the DLL and the programs, what no
# relocation needs from the .so, and the .comment and .note sections from both ELF kinds),
# a .gnu_debuglink to DEBUG_FILE, whose name and checksum it records, and for the DLL the
# build's link time kept.
# usage: stripped_copy BUILD_BINARY DEBUG_FILE OUT
stripped_copy() {
  case $1 in
    *.dll)
      # The PE header keeps the build's link time (binutils writes SOURCE_DATE_EPOCH there).
      header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
      linked=$(od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' ')
      SOURCE_DATE_EPOCH=$linked x86_64-w64-mingw32-strip --strip-all -o "$3" "$1"
      SOURCE_DATE_EPOCH=$linked x86_64-w64-mingw32-objcopy --add-gnu-debuglink="$2" "$3" ;;
    *.so)
      strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$3" "$1"
      objcopy --add-gnu-debuglink="$2" "$3" ;;
    *)
      strip --strip-all --remove-section=.comment --remove-section=.note -o "$3" "$1"
      objcopy --add-gnu-debuglink="$2" "$3" ;;
  esac
}

# The shipped binary SHIPPED is the build's BUILD_BINARY stripped, linked to DEBUG_FILE, and
# at least 40 % smaller; with DEBUG_FILE beside it gdb names a function of the build's own
# code (not exported) from its address, and without it cannot.
# usage: check_shipped_binary SHIPPED BUILD_BINARY DEBUG_FILE SCRATCH_DIR
check_shipped_binary() {
  shipped=$1; built=$2; debug_file=$3; scratch=$4
  name=$(basename "$shipped")
  rm -rf "$scratch"
  mkdir -p "$scratch/with" "$scratch/alone"
  [ "$(basename "$debug_file")" = "$name.debug" ] || fail "$name's debug file is named $(basename "$debug_file")"
  cp "$debug_file" "$scratch/with/"
  stripped_copy "$built" "$scratch/with/$name.debug" "$scratch/expected"
  cmp -s "$shipped" "$scratch/expected" || fail "$name is not the build's $name stripped and linked to its debug file"
  shipped_size=$(wc -c <"$shipped"); built_size=$(wc -c <"$built")
  [ $((shipped_size * 100)) -le $((built_size * 60)) ] ||
    fail "$name ships $shipped_size bytes, not 40 % below the build's $built_size"

  case $name in *.dll) nm=x86_64-w64-mingw32-nm ;; *) nm=nm ;; esac
  # A function of the framework, from the build's own symbol table.
  symbol=$("$nm" -C "$built" | awk '$2 ~ /^[tT]$/ && $3 ~ /^FXBase::/ { print $1 "\t" substr($0, index($0, $3)); exit }')
  [ -z "$symbol" ] && symbol=$("$nm" -C "$built" | awk '$2 ~ /^[tT]$/ && $3 == "main" { print $1 "\tmain"; exit }')
  # A library with neither (the GStreamer plug-in): a plain function of ours, such as
  # SideBySide(Image const&, Image const&), named alike by nm and gdb.
  [ -z "$symbol" ] && symbol=$("$nm" -C "$built" |
    awk '$2 ~ /^[tT]$/ && $3 ~ /^[A-Z][A-Za-z]*\(/ && $0 !~ /std::|clone|_GLOBAL__/ { print $1 "\t" substr($0, index($0, $3)); exit }')
  [ -n "$symbol" ] || fail "no function of our own found in $built's symbols"
  address=0x${symbol%%	*}; function=${symbol#*	}
  cp "$shipped" "$scratch/with/$name"
  cp "$shipped" "$scratch/alone/$name"
  with=$(gdb -nx -batch -ex "info symbol $address" "$scratch/with/$name" 2>&1 | tail -n 1)
  alone=$(gdb -nx -batch -ex "info symbol $address" "$scratch/alone/$name" 2>&1 | tail -n 1)
  case $with in
    "$function in section .text"*) ;;
    *) fail "with its debug file, gdb names $address in $name '$with', not '$function'" ;;
  esac
  case $alone in
    "$function in section"*) fail "gdb names $function in $name without its debug file: it is not stripped" ;;
  esac
}

# The guide and the parameter gallery as a package folder carries them: the guide points
# to parameters.html beside it, a page that opens offline with every parameter's section
# of docs/parameters.md and exactly its pictures, the same bytes as docs/gallery/.
# usage: check_guide_and_gallery PACKAGE_FOLDER WHAT
check_guide_and_gallery() {
  folder=$1; what=$2
  grep -q 'parameters.html beside this guide' "$folder/README.txt" || fail "$what: the guide does not point to parameters.html"
  # The programs to try the effect with, and what Mix 0 keeps.
  grep -q 'ffgl_preview PLUGIN' "$folder/README.txt" || fail "$what: the guide does not tell of ffgl_preview"
  sed -n '/^Mix /,/^Motion Mode/p' "$folder/README.txt" | tr '\n' ' ' | grep -q 'still moved by Inertia.*debris' ||
    fail "$what: the guide does not say what Mix 0 keeps"
  page="$folder/parameters.html"
  [ -s "$page" ] || fail "$what: parameters.html is missing"
  md="$src/docs/parameters.md"
  expected=$(sed -n 's/^!\[[^]]*\](\(gallery\/[^)]*\))$/\1/p' "$md" | LC_ALL=C sort)
  shown=$(grep -o '<img src="[^"]*"' "$page" | sed 's/^<img src="//; s/"$//' | LC_ALL=C sort)
  [ -n "$expected" ] || fail "docs/parameters.md shows no pictures"
  [ "$shown" = "$expected" ] || fail "$what: parameters.html shows [$(echo $shown)], docs/parameters.md [$(echo $expected)]"
  for picture in $expected; do
    cmp -s "$folder/$picture" "$src/docs/$picture" || fail "$what: $picture is missing or not docs/$picture"
  done
  if grep -Eo '(src|href)="[^"]*"' "$page" | grep -Ev '(src|href)="(gallery/[^"/]*|#[^"]*)"' >/dev/null; then
    fail "$what: parameters.html refers to something outside the package: $(grep -Eo '(src|href)="[^"]*"' "$page" | grep -Ev '"(gallery/[^"/]*|#[^"]*)"' | head -n 1)"
  fi
  sed -n 's/^### //p' "$md" | while read -r heading; do
    grep -qF "<h3>$heading</h3>" "$page" || fail "$what: parameters.html has no section $heading"
  done
}
