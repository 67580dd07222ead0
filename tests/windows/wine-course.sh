#!/usr/bin/env bash
# The Windows program under Wine on an X server, driven with xdotool as a
# user would, its log read back (e2e courses of the Windows build):
#   wine-course.sh DEPLOY_FOLDER CLOSEWINDOW COURSE
# DEPLOY_FOLDER holds veltrin-upgrade.exe as it ships (windows_deploy);
# CLOSEWINDOW is the native program that asks a window to close. Every
# course runs in a fresh Wine prefix of its own, so the kept log and the
# history land in that prefix's %LOCALAPPDATA%. Every variable the course
# relies on is set here and every wait is bounded.
set -uo pipefail
deploy=$1 closewindow=$2 course=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY-}" ]; then
    echo "FAIL: no X display; run this under xvfb-run"
    exit 1
fi
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-course.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Qt writes its messages to standard error, not to the debugger.
export QT_FORCE_STDERR_LOGGING=1 LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE QT_QPA_PLATFORM QT_SCALE_FACTOR QT_FONT_DPI WINEPATH
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || { echo "FAIL: cannot make a Wine prefix"; exit 1; }
"$wineserver" -w
local_app_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local
state=$local_app_data/veltrin-upgrade
# The simulator's state: where the Windows program's simulator keeps it.
export DFU_SIMULATOR_STATE=$work/simulator
program=("$wine" "$deploy/veltrin-upgrade.exe")
log=$work/program.log
. "$here/../../scripts/windowsession.sh"

fail() {
    echo "FAIL: $*"
    echo "--- program log ---"
    cat "$log" 2>/dev/null
    exit 1
}
simulate() {
    timeout 60 "$wine" "$deploy/simulator/dfu-util_simulator.exe" --dfu-util-command "$@"
}
ended_within() {
    local seconds=$1 waited=0 status
    while kill -0 "$pid" 2>/dev/null; do
        [ $waited -ge $((seconds * 10)) ] && fail "the program did not end within $seconds s"
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$pid"
    status=$?
    [ $status -eq 0 ] || fail "exit status $status"
}
quit() {
    xdotool key --window "$window" Escape
    session_wait "Trying to stop sm_A"
    "$closewindow" "$window"
    ended_within 30
}
now_ms() { date +%s%3N; }

case $course in
tool)
    # The embedded tool alone, as the program extracts it: its banner and an
    # empty listing (Wine has no USB), with no DLL beside it.
    mkdir -p "$work/tool"
    cp "$deploy/../app/dfu-util.exe" "$work/tool/" 2>/dev/null || cp "$TOOL" "$work/tool/"
    version=$(timeout 60 "$wine" "$work/tool/dfu-util.exe" -V | tr -d '\r')
    [ -n "$version" ] || fail "no banner"
    timeout 60 "$wine" "$work/tool/dfu-util.exe" -d 0483 -l >"$work/list.out" 2>&1
    status=$?
    [ $status -eq 0 ] || fail "-l ended with $status: $(cat "$work/list.out")"
    ;;
upgrade)
    # The whole road in simulator mode: offered, written, checked, done; the
    # build line, the kept log and the history in %LOCALAPPDATA%.
    session_start "${program[@]}" -s
    session_wait "Compiled for platform (OS): windows with 'DEBUG' not defined"
    session_wait "Download enabled" 1 120
    session_click_install
    session_wait "SM_A: /sig_FwDownloaded" 1 180
    session_wait "SM_B: /sig_FwMatches" 1 180
    simulate upload_FW --fast-progress -d 0483 -a 0 -s 0x08000000:727096 -U "$(winepath -w "$work/read.bin" 2>/dev/null || echo "Z:${work//\//\\}\\read.bin")" >/dev/null
    cmp -s "$work/read.bin" "$deploy/simulator/images/firmware.bin" || fail "the simulated unit does not hold the whole image"
    quit
    ls "$state/logs/"*.log >/dev/null 2>&1 || fail "no kept log in %LOCALAPPDATA%"
    grep -qF "Compiled for platform (OS): windows" "$state/logs/"*.log || fail "the kept log has no build line"
    grep -qF "written" "$state/history.tsv" || fail "no history row in %LOCALAPPDATA%"
    ;;
two-starts)
    # A second start raises the first window and exits 0.
    session_start "${program[@]}" -s
    session_wait "Download enabled" 1 120
    started=$(now_ms)
    timeout 60 "${program[@]}" -s >"$work/second.out" 2>&1
    status=$?
    [ $status -eq 0 ] || fail "the second start ended with $status"
    session_wait "Another start of the program asked for the window: raising it"
    echo "figures: the second start ended after $(($(now_ms) - started)) ms"
    quit
    ;;
german)
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 session_start "${program[@]}" -s
    session_wait "Download enabled" 1 120
    session_wait 'translation: "de"'
    quit
    ;;
device-mode)
    # No USB under Wine: the cable hint, quiet polls, a clean end.
    session_start "${program[@]}"
    sleep 5
    quit
    polls=$(grep -c "Exit with" "$log")
    [ "$polls" -le 1 ] || fail "$polls lines for polls that did not change"
    ;;
*)
    echo "FAIL: unknown course $course"
    exit 1
    ;;
esac
echo "PASS: $course"
