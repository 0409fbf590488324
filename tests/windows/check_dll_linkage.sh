#!/bin/sh
# The Windows DLL exports plugMain and SetLogCallback (undecorated) and nothing else, and
# imports only DLLs that every Windows has: hosts load it from arbitrary folders.
# usage: check_dll_linkage.sh Qeli_Hatch.dll
set -eu
dll="$1"
dump=$(x86_64-w64-mingw32-objdump -p "$dll")

# Name table rows look like "[   0] plugMain"; address rows carry "+base[".
exports=$(printf '%s\n' "$dump" | awk '/^\t\[ *[0-9]+\] [A-Za-z_]/ {print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "FAIL: exports are '$exports', expected 'SetLogCallback plugMain'"
  exit 1
fi

status=0
for name in $(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}'); do
  case $(printf '%s' "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|opengl32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll) echo "import ok: $name" ;;
    api-ms-win-*) echo "import ok: $name" ;;
    *) echo "FAIL: imports $name, which a host folder will not have"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "exports: $exports"
exit $status
