#!/bin/sh
# Runs a cross-built Windows program under Wine, as CMake's emulator for the
# Windows build's tests and build steps:
#   wine-run.sh WINE_PREFIX DLL_FOLDERS PROGRAM.exe ARGS...
# WINE_PREFIX is the Wine prefix to use (made on first use, without the
# Mono and Gecko installers); DLL_FOLDERS a colon-separated list of Unix
# folders whose DLLs the program may load (Qt's, the compiler's runtime),
# handed to Wine as WINEPATH. Wine's own messages are off; the program's
# exit status is the script's.
set -eu
prefix=$1 folders=$2
shift 2
windows_path=
old_ifs=$IFS
IFS=:
for folder in $folders; do
  [ -n "$folder" ] || continue
  windows_path="${windows_path:+$windows_path;}Z:$(printf '%s' "$folder" | tr / '\\')"
done
IFS=$old_ifs
# Debian's wine64 package keeps its loader and server in /usr/lib/wine.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix"
export WINEPATH="$windows_path"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$prefix/system.reg" ]; then
  # A prefix made by two tests at once would be made twice; one makes it.
  mkdir "$prefix.lock.d" 2>/dev/null && {
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" --wait 2>/dev/null || true
    rmdir "$prefix.lock.d"
  }
  waited=0
  while [ -d "$prefix.lock.d" ] && [ $waited -lt 300 ]; do sleep 1; waited=$((waited + 1)); done
fi
exec "$wine" "$@"
