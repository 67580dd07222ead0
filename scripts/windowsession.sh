# Shell functions that drive the real program in its window under an X server
# as a user does. Sourced by scripts/make-screenshots.sh and the package test.
# The caller defines fail MESSAGE... (it must not return), sets `log` to the
# file that takes the program's output, and `closewindow` to the program that
# asks a window to close (tests/e2e builds it).
title="Veltrin Firmware Upgrade Tool"
pid=
window=

# session_start PROGRAM ARGS...: starts the program and waits for its window.
session_start() {
    "$@" >"$log" 2>&1 &
    pid=$!
    session_wait "Starting sm_A"
    window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)
    [ -n "$window" ] || fail "no window"
}

# session_wait TEXT [COUNT] [SECONDS]: until the log holds TEXT at least COUNT times.
session_wait() {
    local text=$1 count=${2:-1} seconds=${3:-60} waited=0
    while [ "$(grep -cF -- "$text" "$log")" -lt "$count" ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $text"
        [ "$waited" -ge $((seconds * 10)) ] && fail "no \"$text\" (x$count) within $seconds s"
        sleep 0.1
        waited=$((waited + 1))
    done
}

# session_click_install: clicks the install button, at the centre of its base
# rectangle 207,417 250x40, scaled like the window.
session_click_install() {
    local width
    width=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    xdotool mousemove --window "$window" $((332 * width / 665)) $((437 * width / 665)) click 1
}

# session_quit: Escape stops the machines, closing the window ends the
# program; fails unless it ends with status 0 within 20 s.
session_quit() {
    local waited=0 status
    xdotool key --window "$window" Escape
    session_wait "Trying to stop sm_A"
    "$closewindow" "$window"
    while kill -0 "$pid" 2>/dev/null; do
        [ $waited -ge 200 ] && fail "the program did not end after its window was closed"
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$pid"
    status=$?
    pid=
    [ $status -eq 0 ] || fail "exit status $status"
}

# session_stop: ends a program that is still running, without waiting for it.
session_stop() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    pid=
}
