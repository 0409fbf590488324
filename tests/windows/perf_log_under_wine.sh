#!/bin/bash
# The performance log of the Windows DLL under wine (in Xvfb): while the offline host runs
# frames, a marker file "perf_on" made in USERPROFILE's Documents\QelFX (a folder this test
# makes) starts logging within about 3 s, the first "perf.log" line follows about 5 s
# later, and deleting the marker stops it.
# usage: perf_log_under_wine.sh WINDOWS_HOST WINDOWS_DLL WORK_DIR
set -euo pipefail
windows_host=$1 windows_dll=$2 work=$3

mkdir -p "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/gl-env.sh"

host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

timeout 300 wine wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }

profile="$work/profile"
folder="$profile/Documents/QelFX"
rm -rf "$profile"
mkdir -p "$folder"
export USERPROFILE
USERPROFILE=$(winepath -w "$profile")
unset FX_PERF OneDrive PUBLIC 2>/dev/null || true
log="$folder/perf.log"

now() { date +%s.%N; }
# Seconds between two stamps, to a tenth.
between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local limit=$1; shift
  local end; end=$(awk -v t="$(now)" -v l="$limit" 'BEGIN { print t + l }')
  until "$@"; do
    if awk -v t="$(now)" -v e="$end" 'BEGIN { exit !(t > e) }'; then return 1; fi
    sleep 0.1
  done
}
lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
host_alive() { kill -0 "$host_pid" 2>/dev/null; }

timeout 120 wine "$windows_host" "$(winepath -w "$windows_dll")" --size 32x18 --frames 100000000 --fps 60 \
  >"$work/host.out" 2>&1 &
host_pid=$!
# Let the host get into its frames before the marker appears.
sleep 2
host_alive || { echo "FAIL: host stopped early"; cat "$work/host.out"; exit 1; }

status=0
marked=$(now)
: >"$folder/perf_on"
if ! wait_for 20 test -s "$log"; then
  echo "FAIL: no perf.log line within 20 s of the marker"; cat "$work/host.out"; exit 1
fi
first=$(now)
delay=$(between "$marked" "$first")
if awk -v d="$delay" 'BEGIN { exit !(d >= 4.9 && d <= 9.5) }'; then
  echo "ok: first line ${delay} s after the marker (switch check within 3 s, then a 5 s window)"
else
  echo "FAIL: first line came ${delay} s after the marker"; status=1
fi

line=$(head -n 1 "$log")
pattern='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Qeli Dariv           32x18    scale 100%  +[0-9]+\.[0-9] fps  gpu +-?[0-9]+\.[0-9]{2} ms \(max +[0-9]+\.[0-9]{2}\)  cpu +[0-9]+\.[0-9]{2} ms \(max +[0-9]+\.[0-9]{2}\)$'
if printf '%s\n' "$line" | grep -Eq "$pattern"; then
  echo "ok: line format: $line"
else
  echo "FAIL: line format: $line"; status=1
fi
if grep -q $'\r' "$log"; then echo "FAIL: carriage returns in perf.log"; status=1; else echo "ok: plain \\n line ends"; fi

rm -f "$folder/perf_on"
# Within 3 s the switch check notices; a line may still close the running window.
sleep 3.5
stopped=$(lines)
sleep 6
host_alive || { echo "FAIL: host stopped early"; cat "$work/host.out"; exit 1; }
if [ "$(lines)" -eq "$stopped" ]; then
  echo "ok: no lines after the marker was deleted ($stopped in all)"
else
  echo "FAIL: lines kept coming after the marker was deleted ($stopped, then $(lines))"; status=1
fi
exit $status
