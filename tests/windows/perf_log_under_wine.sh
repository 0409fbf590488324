#!/bin/bash
# The performance log of the Windows DLL under wine (in Xvfb), in folders this test makes:
# the profile's Documents\QelFX (under USERPROFILE, which wine fixes to C:\users\<name>)
# and a documents folder that the shell reports (SHGetFolderPathW) elsewhere. While the
# offline host runs frames: a marker "perf_on" under USERPROFILE starts logging there
# within about 3 s and the first line follows about 5 s later; a marker in the documents
# folder, the earlier candidate, then wins; deleting the markers stops the log.
# usage: perf_log_under_wine.sh WINDOWS_HOST WINDOWS_DLL WORK_DIR
set -euo pipefail
windows_host=$1 windows_dll=$2 work=$3

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/gl-env.sh"

host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 640x480x24 -noreset" "$0" "$@"
fi

timeout 300 wine wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }

# Wine links the profile's Documents to the Unix home; make it a folder of our own, and
# point the shell's personal folder at another one.
name=$(timeout 60 wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r' | tail -n 1)
profile="$WINEPREFIX/drive_c/users/$name"
[ -n "$name" ] && [ -d "$profile" ] || { echo "FAIL: no wine profile for '$name'"; exit 1; }
rm -rf "$profile/Documents" "$work/docs"
user_folder="$profile/Documents/QelFX"
docs_folder="$work/docs/QelFX"
mkdir -p "$user_folder" "$docs_folder"
timeout 60 wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v Personal /t REG_EXPAND_SZ /d "$(winepath -w "$work/docs")" /f >/dev/null 2>&1 ||
  { echo "FAIL: setting the documents folder"; exit 1; }
unset FX_PERF OneDrive 2>/dev/null || true

now() { date +%s.%N; }
# Seconds between two stamps, to a tenth.
between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local limit=$1; shift
  # printf, not print: awk would print a ten-digit sum as 1.76588e+09.
  local end; end=$(awk -v t="$(now)" -v l="$limit" 'BEGIN { printf "%.3f", t + l }')
  until "$@"; do
    if awk -v t="$(now)" -v e="$end" 'BEGIN { exit !(t > e) }'; then return 1; fi
    sleep 0.1
  done
}
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
host_alive() { kill -0 "$host_pid" 2>/dev/null; }

# A wide, low output keeps the analysis fields at their smallest (480 x 16).
timeout 150 wine "$windows_host" "$(winepath -w "$windows_dll")" --size 480x16 --frames 100000000 --fps 60 \
  --verbose --quiet >"$work/host.out" 2>&1 &
host_pid=$!
# Let the host get into its frames (past compiling the programs) before the marker appears.
if ! wait_for 60 grep -q "^ffgl_host: frame 2 " "$work/host.out"; then
  echo "FAIL: the host drew no frames"; tail -n 5 "$work/host.out"; exit 1
fi
host_alive || { echo "FAIL: host stopped early"; tail -n 5 "$work/host.out"; exit 1; }

status=0
log="$user_folder/perf.log"
marked=$(now)
: >"$user_folder/perf_on"
if ! wait_for 20 test -s "$log"; then
  echo "FAIL: no perf.log line within 20 s of the marker under USERPROFILE"; tail -n 5 "$work/host.out"; exit 1
fi
delay=$(between "$marked" "$(now)")
if awk -v d="$delay" 'BEGIN { exit !(d >= 4.9 && d <= 9.5) }'; then
  echo "ok: first line ${delay} s after the marker under USERPROFILE (switch check within 3 s, then 5 s)"
else
  echo "FAIL: first line came ${delay} s after the marker"; status=1
fi

line=$(head -n 1 "$log")
pattern='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Qeli Dariv          480x16    scale 100%  +[0-9]+\.[0-9] fps  gpu +-?[0-9]+\.[0-9]{2} ms \(max +[0-9]+\.[0-9]{2}\)  cpu +[0-9]+\.[0-9]{2} ms \(max +[0-9]+\.[0-9]{2}\)$'
if printf '%s\n' "$line" | grep -Eq "$pattern"; then
  echo "ok: line format: $line"
else
  echo "FAIL: line format: $line"; status=1
fi
if grep -q $'\r' "$log"; then echo "FAIL: carriage returns in perf.log"; status=1; else echo "ok: plain \\n line ends"; fi

# The documents folder comes first: its marker wins at the next switch check.
: >"$docs_folder/perf_on"
if wait_for 10 test -s "$docs_folder/perf.log"; then
  echo "ok: the documents folder's marker wins over USERPROFILE's"
else
  echo "FAIL: no line in the documents folder within 10 s of its marker"; status=1
fi

rm -f "$docs_folder/perf_on" "$user_folder/perf_on"
# Within 3 s the switch check notices; a line may still close the running window.
sleep 3.5
before_user=$(lines "$log") before_docs=$(lines "$docs_folder/perf.log")
sleep 6
host_alive || { echo "FAIL: host stopped early"; tail -n 5 "$work/host.out"; exit 1; }
if [ "$(lines "$log")" -eq "$before_user" ] && [ "$(lines "$docs_folder/perf.log")" -eq "$before_docs" ]; then
  echo "ok: no lines after the markers were deleted"
else
  echo "FAIL: lines kept coming after the markers were deleted"; status=1
fi
exit $status
