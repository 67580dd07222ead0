#!/usr/bin/env bash
# End-to-end courses of the real program in a real window: started under an X
# server (xvfb-run), driven with xdotool as a user would, its log read back.
#   e2e.sh PROGRAM CLOSEWINDOW SCENARIO [WINDOWPROBE]
# Every variable the course relies on is set here, whatever the caller's
# environment holds, and every wait is bounded.
set -uo pipefail
program=$1 closewindow=$2 scenario=$3 probe=${4-}
here=$(cd "$(dirname "$0")" && pwd)
simulator=$here/../../simulator/dfu-util_simulator.sh

# The full-temporary-folder course mounts a small tmpfs, in a mount namespace
# of its own that ends with the course.
if [ "$scenario" = full-temporary-folder ] && [ -z "${E2E_MOUNT_NAMESPACE-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIPPED: mounting a full temporary folder needs root"; exit 77; }
    # Where the root is no mount point (a chroot), no private namespace can
    # be made, and a mount would reach the whole system: not done.
    reason=$(unshare --mount --propagation private true 2>&1) ||
        { echo "SKIPPED: no private mount namespace here: $reason"; exit 77; }
    E2E_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$@"
fi
# The accessibility course has a session bus of its own, with the AT-SPI
# bus and registry on it; the bus ends with the course.
if [ "$scenario" = accessibility ] && [ -z "${E2E_SESSION_BUS-}" ]; then
    command -v dbus-run-session >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] &&
        /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
        { echo "SKIPPED: needs dbus, at-spi2-core and python3-pyatspi"; exit 77; }
    E2E_SESSION_BUS=1 exec timeout 240 dbus-run-session -- "$0" "$@"
fi
if [ -z "${DISPLAY-}" ]; then
    echo "FAIL: no X display; run this under xvfb-run"
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
trap 'kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb TMPDIR=$work/tmp DFU_SIMULATOR_STATE=$work/simulator
# The simulator's tool and image come from the build the program belongs to.
export DFU_SIMULATOR_BUILD_DIR=$(cd "$(dirname "$program")/.." && pwd)
unset QT_FONT_DPI
mkdir -p "$TMPDIR"
log=$work/program.log
# session_start, session_wait, session_click_install: the window-driving
# helpers shared with the screenshot script and the package test.
. "$here/../../scripts/windowsession.sh"

fail() {
    echo "FAIL: $*"
    echo "--- program log ---"
    cat "$log"
    exit 1
}

# The lines must stand in the log in this order (others may come between).
in_order() {
    local from=0 line at
    for line in "$@"; do
        at=$(tail -n +"$((from + 1))" "$log" | grep -nF -- "$line" | head -n 1 | cut -d: -f1)
        [ -n "$at" ] || fail "missing or out of order: $line"
        from=$((from + at))
    done
}

# bar_rises FROM UNTIL: the bar's values the window probe saw between the
# first FROM and the first UNTIL after it never fell, stayed below 100 and
# reached 90.
bar_rises() {
    local values previous=-1 value
    values=$(awk -v from="$1" -v until="$2" '
        !started && index($0, from) { started = 1; next }
        started && index($0, until) { exit }
        started && /^probe bar value: [0-9]+$/ { print $4 }' "$log" | tr '\n' ' ')
    [ -n "$values" ] || fail "the probe saw no bar between \"$1\" and \"$2\""
    for value in $values; do
        [ "$value" -ge "$previous" ] || fail "the bar went back before \"$2\": $values"
        previous=$value
    done
    [ "$previous" -lt 100 ] || fail "the bar stood full before \"$2\": $values"
    [ "$previous" -ge 90 ] || fail "the bar reached only $previous before \"$2\": $values"
}

# simulate COMMAND ARGS...: the simulator script, as the program runs it.
simulate() {
    timeout 60 "$simulator" --dfu-util-command "$@"
}

# ended_within SECONDS: the program has ended within that time, with status 0,
# its shutdown lines written and its working directory removed.
ended_within() {
    local seconds=$1 waited=0
    while kill -0 "$pid" 2>/dev/null; do
        [ $waited -ge $((seconds * 10)) ] && fail "the program did not end within $seconds s"
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$pid"
    local status=$?
    pid=
    [ $status -eq 0 ] || fail "exit status $status"
    in_order "app.exec() returns: 0" "Waiting 2 s before deleting objects"
    [ -z "$(ls "$TMPDIR" | grep '^upgrade_')" ] || fail "the working directory was left behind"
}

# The unit holds the whole embedded image: brought back in boot-loader mode
# and read back.
unit_holds_image() {
    local image=$DFU_SIMULATOR_BUILD_DIR/resources/firmware.bin size
    size=$(stat -c %s "$image")
    simulate setup_prepared_config attach >/dev/null || fail "cannot bring the unit back"
    simulate upload_FW --fast-progress -d 0483 -a 0 -s "0x08000000:$size" -U "$work/readback.bin" \
        >/dev/null || fail "cannot read the unit back"
    cmp -s "$image" "$work/readback.bin" || fail "the unit does not hold the whole image"
}

# Escape, then closing the window: the quit keys stop the machines, closing
# ends the program, which removes its working directory.
quit() {
    xdotool key --window "$window" Escape
    session_wait "Trying to stop sm_A"
    in_order "Msg-handler reset" "Trying to stop sm_A"
    "$closewindow" "$window"
    ended_within 20
}

case $scenario in
device-mode)
    session_start "$program"
    in_order "Load/set default font:" \
        "Will use real device (i.e. no option 'use_simulator'.)" \
        "Compiled for platform (OS): Linux with 'DEBUG' not defined" \
        'Extracted "firmware.dfu"' 'Extracted "firmware.bin"' 'Extracted "dfu-util.exe"' \
        "Changing file permissions to make it executable:" \
        'Result of execution test: status was ok and output: "as expected"' \
        "Desired (embedded) FW info:" "Rev.: C3" \
        "Starting sm_A"
    quit
    ;;
upgrade)
    # The whole road: the upgrade offered, the download, the cable hint, then
    # the unit back in boot-loader mode, verified, and "Done".
    session_start "$program" -s
    session_wait "SM_B: entered B2"
    session_wait "Download enabled"
    session_click_install
    session_wait "Install clicked"
    session_wait "SM_A: /sig_FwDownloaded" 1 120
    session_wait "SM_B: entered B1" 2
    session_wait "SM_B: /sig_FwMatches" 1 120
    in_order "SM_B: entered B2" "Install clicked" "SM_B: entered B3" "SM_A: /sig_FwDownloading" \
        "SM_A: /sig_FwDownloaded" "SM_B: entered B1" "SM_B: entered B4" "Uploaded FW matches" \
        "SM_B: entered B6"
    quit
    ;;
upgrade-bar)
    # The bar follows the simulated unit's download and read-back, as the
    # window probe sees it.
    [ -f "$probe" ] || fail "no window probe given"
    # The probe is preloaded alone: a sanitizer runtime preloaded with it
    # would reach the simulator script's shell as well. So the sanitizer
    # build's check that its runtime comes first is off for the program.
    session_start env LD_PRELOAD="$probe" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$program" -s
    session_wait "Download enabled"
    session_click_install
    session_wait "SM_A: /sig_FwDownloaded" 1 120
    session_wait "SM_A: /sig_FwUploadedMatches" 1 120
    session_wait "probe bar: shown full" 1 30
    bar_rises "SM_B: entered B3" "SM_A: /sig_FwDownloaded"
    bar_rises "SM_B: entered B4" "SM_A: /sig_FwUploadedMatches"
    quit
    ;;
language-de | language-ja)
    # The window in the desktop's language (LANGUAGE), the log in English:
    # in simulator mode the status line offers the upgrade in that language,
    # as the window probe reads it, and no line of the program's own log is
    # translated.
    [ -f "$probe" ] || fail "no window probe given"
    language=${scenario#language-}
    case $language in
    de) offer="Verbunden mit einem M50 mit Firmware-Version C2" ;;
    ja) offer="M50に接続しました(ファームウェア C2)" ;;
    esac
    session_start env -u LC_ALL -u LC_MESSAGES LANGUAGE="$language" LANG=C.UTF-8 LD_PRELOAD="$probe" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$program" -s
    session_wait "Download enabled"
    session_wait "probe status: $offer" 1 30
    in_order "Window language: $language" "Starting sm_A" "SM_B: entered B2"
    ! grep -v '^probe ' "$log" | grep -qF "$offer" || fail "the log holds the window's translated text"
    quit
    ;;
keyboard)
    # Tab reaches the offered install button and Return presses it; then the
    # quit key still works.
    session_start "$program" -s
    session_wait "Download enabled"
    xdotool key --window "$window" Tab
    sleep 0.5
    xdotool key --window "$window" Return
    session_wait "Install clicked" 1 10
    session_wait "SM_B: entered B3" 1 10
    session_wait "SM_A: /sig_FwDownloaded" 1 120
    quit
    ;;
accessibility)
    # What a screen reader reads through the AT-SPI registry: the program
    # with Qt's accessibility on, read by accessibility.py. Run by hand, not
    # by CTest: in a fresh headless session Qt's AT-SPI bridge often starts
    # before its accessibility bus answers, logs "Error in contacting
    # registry" and never shows up in the registry; tst_mainwindow reads the
    # same through QAccessible.
    # The accessibility bus's socket goes into XDG_RUNTIME_DIR (else into a
    # path of the home folder shared by every course on that display).
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # The session bus starts the AT-SPI bus launcher and, on the bus it
    # launches, the registry, when first asked; asked once here, before the
    # program looks for them. (Started by hand as well, a second launcher
    # would race the first for its name.)
    timeout 30 /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' ||
        fail "no AT-SPI registry"
    session_start env QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" -s
    session_wait "Download enabled"
    /usr/bin/python3 "$here/accessibility.py" 60 || fail "the accessibility tree"
    session_wait "SM_A: /sig_FwDownloaded" 1 120
    quit
    ;;
close-failing-unit)
    # A unit whose OTP cannot be read stays attached; closing the window (no
    # quit key) still ends the program within the 2 s shutdown wait and a poll
    # (the bound leaves room for a sanitizer build's exit).
    simulate setup_prepared_config otp_read_fails >/dev/null || fail "cannot set the unit up"
    session_start "$program" -s
    session_wait "Exit with 74"
    sleep 1
    "$closewindow" "$window"
    ended_within 8
    ;;
sigterm-idle)
    simulate setup_prepared_config no_device >/dev/null || fail "cannot empty the bus"
    session_start "$program" -s
    sleep 1
    kill -TERM "$pid"
    ended_within 8
    in_order "Received SIGTERM: shutting down" "app.exec() returns: 0"
    ;;
sigterm-download)
    # The download under way is let finish: the unit ends with the whole image.
    session_start "$program" -s
    session_wait "SM_B: entered B2"
    session_wait "Download enabled"
    session_click_install
    session_wait "SM_A: /sig_FwDownloading" 1 30
    sleep 3
    kill -TERM "$pid"
    ended_within 90
    in_order "Received SIGTERM: shutting down" "app.exec() returns: 0" \
        "Waiting for the DFU tool run of SM_A to end" "SM_A: /sig_FwDownloaded"
    unit_holds_image
    ;;
no-temporary-folder)
    # TMPDIR names a folder that is not there: no working directory, so no
    # tool. A program called dfu-util first in PATH is never run in its
    # place, the worker does not poll, and the window comes up.
    mkdir -p "$work/bin"
    for name in dfu-util dfu-util.exe; do
        printf '#!/bin/sh\ntouch "%s"\n' "$work/ran" >"$work/bin/$name"
        chmod +x "$work/bin/$name"
    done
    TMPDIR=$work/missing PATH=$work/bin:$PATH "$program" >"$log" 2>&1 &
    pid=$!
    session_wait "The USB tool could not be prepared (the temporary folder is missing): sm_A is not started"
    window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)
    [ -n "$window" ] || fail "no window"
    sleep 2
    [ ! -e "$work/ran" ] || fail "a dfu-util found through PATH was run"
    ! grep -qF "Starting sm_A" "$log" || fail "the worker was started"
    ! grep -qF "/upgrade_" "$log" || fail "a working directory was made elsewhere"
    [ "$(grep -c "Exit with" "$log")" -eq 1 ] || fail "the tool was run more than once"
    in_order 'Failed to create temporary directory:' \
        'Result of execution test: status was bad' \
        'sm_A is not started'
    "$closewindow" "$window"
    ended_within 20
    ;;
full-temporary-folder)
    # No room for the working files: the status line's reason is the
    # system's, and the worker does not poll.
    mkdir -p "$work/full"
    mount -t tmpfs -o size=256k tmpfs "$work/full" || fail "cannot mount a small temporary folder"
    TMPDIR=$work/full "$program" >"$log" 2>&1 &
    pid=$!
    session_wait "The USB tool could not be prepared (the temporary folder is full): sm_A is not started"
    in_order 'Failed to extract "firmware.dfu"' "Writing to the temporary folder failed: No space left on device"
    window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)
    [ -n "$window" ] || fail "no window"
    ! grep -qF "Starting sm_A" "$log" || fail "the worker was started"
    "$closewindow" "$window"
    ended_within 20
    [ -z "$(ls "$work/full" | grep '^upgrade_')" ] || fail "the working directory was left in the full folder"
    ;;
tool-cannot-load)
    # The extracted tool cannot load libusb (a broken copy stands first in
    # the library path): the self-test fails, the worker does not poll a tool
    # that cannot run, and the status line says why.
    mkdir -p "$work/lib"
    : >"$work/lib/libusb-1.0.so.0"
    LD_LIBRARY_PATH=$work/lib "$program" >"$log" 2>&1 &
    pid=$!
    session_wait "The USB tool could not be prepared (the tool cannot load a library): sm_A is not started"
    window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)
    [ -n "$window" ] || fail "no window"
    sleep 2
    [ "$(grep -c "Exit with" "$log")" -eq 1 ] || fail "the tool was run more than once"
    in_order 'Extracted "dfu-util.exe"' 'Exit with 127' 'Result of execution test: status was bad'
    "$closewindow" "$window"
    ended_within 20
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
