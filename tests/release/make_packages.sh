#!/bin/sh
# Makes the release packages from this build for the release tests, then moves them, with
# their checksum files, into DIST_DIR: the tests see them as a user does after a download,
# in a folder other than the one they were made in (which no longer exists).
# usage: make_packages.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR
set -eu
src=$1; linux_build=$2; windows_build=$3; dist=$4
made="$dist.made"
rm -rf "$dist" "$made"
QELI_LINUX_BUILD=$linux_build QELI_WINDOWS_BUILD=$windows_build "$src/scripts/package.sh" "$made"
mkdir -p "$dist"
mv "$made"/* "$dist/"
rmdir "$made"
