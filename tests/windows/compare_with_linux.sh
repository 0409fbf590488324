#!/bin/bash
# Runs the Windows DLL under wine (in Xvfb, WGL 4.1 core on llvmpipe) with the cross-built
# offline host, and the Linux plug-in with the Linux host, and compares what they report
# and render.
# usage: compare_with_linux.sh LINUX_HOST LINUX_SO WINDOWS_HOST WINDOWS_DLL WORK_DIR
set -euo pipefail
linux_host=$1 linux_so=$2 windows_host=$3 windows_dll=$4 work=$5

mkdir -p "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/gl-env.sh"

cleanup() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Re-run inside a private X server: wine's WGL needs one.
  exec xvfb-run -a -s "-screen 0 640x480x24 -noreset" "$0" "$@"
fi

timeout 300 wine wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }

win_dll=$(winepath -w "$windows_dll")
run_windows() { timeout 300 wine "$windows_host" "$win_dll" "$@"; }
run_linux() { timeout 300 "$linux_host" "$linux_so" "$@"; }

status=0

# Identity and parameters, byte for byte (wine's console adds carriage returns).
run_linux --info >"$work/info-linux.txt"
run_windows --info | tr -d '\r' >"$work/info-windows.txt"
if diff -u "$work/info-linux.txt" "$work/info-windows.txt"; then
  echo "ok: --info identical ($(wc -l <"$work/info-linux.txt") lines)"
else
  echo "FAIL: --info differs"; status=1
fi

# Video files are the Linux host's: the Windows one says so in its help and refuses one.
if run_windows --help | tr -d '\r' | grep -q "need the Linux build of ffgl_host"; then
  echo "ok: --help says video needs the Linux build"
else
  echo "FAIL: --help does not say that video needs the Linux build"; status=1
fi
video_status=0
run_windows --input clip.mp4 --out "$(winepath -w "$work/never.mp4")" >/dev/null 2>&1 || video_status=$?
if [ "$video_status" -eq 2 ] && [ ! -e "$work/never.mp4" ]; then
  echo "ok: a video input is refused with status 2"
else
  echo "FAIL: a video input gave status $video_status"; status=1
fi

# The same frames at full and reduced scale.
for scale in Full 75%; do
  for side in linux windows; do rm -rf "$work/$side-$scale"; mkdir -p "$work/$side-$scale"; done
  args=(--size 96x64 --frames 2 --fps 30 --param "Render_Scale=$scale")
  run_linux "${args[@]}" --out "$work/linux-$scale" >/dev/null
  run_windows "${args[@]}" --out "$(winepath -w "$work/windows-$scale")" >/dev/null
  for f in "$work/linux-$scale"/*.png; do
    other="$work/windows-$scale/$(basename "$f")"
    if [ -f "$other" ] && cmp -s "$f" "$other"; then
      echo "ok: $scale $(basename "$f") identical"
    else
      echo "FAIL: $scale $(basename "$f") differs between Linux and Windows"; status=1
    fi
  done
done
exit $status
