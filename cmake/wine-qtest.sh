#!/bin/sh
# Runs a cross-built QtTest program under Wine for CTest:
#   wine-qtest.sh WINE_PREFIX DLL_FOLDERS TEST.exe ARGS...
# Under Wine a test's standard output does not reach the Unix side, so the
# test writes its plain-text log into a file (QtTest's -o), printed here; the
# test's exit status is the script's.
set -u
prefix=$1 folders=$2 program=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp "${TMPDIR:-/tmp}/qtest.XXXXXX")
trap 'rm -f "$log"' EXIT
"$here/wine-run.sh" "$prefix" "$folders" "$program" "$@" -o "Z:$(printf '%s' "$log" | tr / '\\'),txt"
status=$?
cat "$log"
exit $status
