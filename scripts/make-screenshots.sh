#!/usr/bin/env bash
# Makes the README's pictures of the window, docs/<name>.png, from the real
# program in simulator mode under its own X server (Xvfb at 96 dpi, so the
# window has its base size of 665 x 517). Builds what it needs first.
#   scripts/make-screenshots.sh [NAME...]     default: every row of the table
# SCREENSHOTS_BUILD names a build folder of this tree, configured as it is,
# to take the program from; default build/release, configured here.
set -uo pipefail
cd "$(dirname "$0")/.."

# One picture per row: name | the simulator's configuration at start | steps,
# separated by ";", after which the window is taken | optionally the
# program's environment (LANGUAGE=de: the window in German; QT_SCALE_FACTOR=2:
# a screen of twice the resolution). Steps:
#   wait TEXT [xCOUNT]    until the program's log holds TEXT (COUNT times)
#   click                 click the install button
#   setup CONFIGURATION   switch the simulator's configuration
#   sleep SECONDS
shots=(
    "no-unit|no_device|wait SM_B: entered B1; wait Download disabled"
    "upgrade-offered|old_revision|wait SM_B: entered B2; wait Download enabled"
    "upgrading|old_revision|wait Download enabled; click; wait SM_A: /sig_FwDownloading; sleep 1"
    "upgrading-time-left|old_revision|wait Download enabled; click; wait SM_A: /sig_FwDownloading; sleep 8"
    "last-step|old_revision|wait Download enabled; click; wait SM_A: /sig_FwDownloaded x1 120; wait SM_B: entered B1 x2"
    "done|same_revision|wait SM_B: entered B6"
    "other-product|other_product|wait SM_B: entered B8"
    "blank-otp|blank_otp|wait SM_B: entered B9"
    "two-units|two_devices|wait SM_B: upgrade problem: several units"
    "access-denied|access_denied|wait SM_B: upgrade problem: access denied"
    "read-fails|otp_read_fails|wait SM_B: upgrade problem: inspection failed"
    "read-protected|read_protected|wait SM_B: upgrade problem: read-protected"
    "download-fails|download_fails|wait Download enabled; click; wait SM_B: entered B7 x1 120; wait Download enabled x2"
    "write-protected|write_protected|wait Download enabled; click; wait SM_B: entered B2 x2 120; sleep 1"
    "verify-differs|verify_differs|wait SM_B: entered B7; wait Download enabled"
    "unit-left|old_revision|wait Download enabled; click; wait SM_A: /sig_FwDownloading; sleep 3; setup detach; wait SM_B: upgrade problem: transfer interrupted x1 120"
    "upgrade-offered-de|old_revision|wait SM_B: entered B2; wait Download enabled|LANGUAGE=de"
    "upgrade-offered-ja|old_revision|wait SM_B: entered B2; wait Download enabled|LANGUAGE=ja"
    "upgrading-fr|old_revision|wait Download enabled; click; wait SM_A: /sig_FwDownloading; sleep 8|LANGUAGE=fr"
    "download-fails-es|download_fails|wait Download enabled; click; wait SM_B: entered B7 x1 120; wait Download enabled x2|LANGUAGE=es"
    "upgrade-offered-2x|old_revision|wait SM_B: entered B2; wait Download enabled|QT_SCALE_FACTOR=2"
)

build=${SCREENSHOTS_BUILD:-build/release}
if [ "${1-}" != "--in-x-server" ]; then
    ./scripts/install-deps.sh || exit 1
    if [ -z "${SCREENSHOTS_BUILD-}" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
    fi
    cmake --build "$build" --target veltrin-upgrade dfu-util_simulator closewindow || exit 1
    # Room for the window at twice its size.
    exec xvfb-run -a -s "-screen 0 1600x1400x24 -dpi 96" "$0" --in-x-server "$@"
fi
shift

source scripts/windowsession.sh
program=$PWD/$build/app/veltrin-upgrade
closewindow=$PWD/$build/tests/e2e/closewindow
work=$(mktemp -d "${TMPDIR:-/tmp}/screenshots.XXXXXX")
trap 'session_stop; rm -rf "$work"' EXIT
export TMPDIR=$work QT_QPA_PLATFORM=xcb DFU_SIMULATOR_BUILD_DIR=$PWD/$build XDG_STATE_HOME=$work/state
# A runtime folder of its own: a tool the user runs meanwhile is not raised
# instead; and no system bus, so no inhibitor lock of the machine is taken.
export XDG_RUNTIME_DIR=$work/runtime DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
mkdir -m 700 "$XDG_RUNTIME_DIR"
log=$work/program.log
current=

fail() {
    echo "make-screenshots: $current: $*" >&2
    [ -s "$log" ] && tail -n 20 "$log" >&2
    exit 1
}

step() { # one step of a row
    local verb=${1%% *} argument=${1#* } count=1 seconds=60
    case $verb in
    wait)
        if [[ $argument =~ ^(.*)\ x([0-9]+)(\ ([0-9]+))?$ ]]; then
            argument=${BASH_REMATCH[1]} count=${BASH_REMATCH[2]} seconds=${BASH_REMATCH[4]:-60}
        fi
        session_wait "$argument" "$count" "$seconds"
        ;;
    click) session_click_install ;;
    setup) simulator/dfu-util_simulator.sh --dfu-util-command setup_prepared_config "$argument" >/dev/null ||
        fail "setup $argument" ;;
    sleep) sleep "$argument" ;;
    *) fail "unknown step \"$1\"" ;;
    esac
}

shoot() { # name configuration steps [environment]
    local name=$1 steps=$3 environment=${4-} each
    current=$name
    export DFU_SIMULATOR_STATE=$work/state-$name
    step "setup $2"
    # English unless the row names a language.
    session_start env -u LC_ALL -u LC_MESSAGES LANGUAGE=en LANG=C.UTF-8 $environment "$program" -s
    IFS=';' read -ra each <<<"$steps"
    for one in "${each[@]}"; do
        one=${one# }
        step "${one% }"
    done
    sleep 0.5 # the last change painted
    import -window "$window" -strip "png:docs/$name.png" || fail "cannot take the window"
    session_quit
    echo "docs/$name.png"
}

mkdir -p docs
for row in "${shots[@]}"; do
    IFS='|' read -r name configuration steps environment <<<"$row"
    if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
        shoot "$name" "$configuration" "$steps" "$environment"
    fi
done
