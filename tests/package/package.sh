#!/usr/bin/env bash
# Builds the Debian package of a finished build, checks it as lintian and the
# freedesktop validators do, unpacks it into a scratch root (never into this
# machine's system) and starts the unpacked program in simulator mode until
# it offers the upgrade; then quits it as a user does.
#   package.sh BUILD_DIR VERSION EXPECTED_FILE_LIST CLOSEWINDOW EMBEDDED_TOOL   (under an X server)
# EMBEDDED_TOOL is the DFU tool as the build embeds it in the program.
set -uo pipefail
build=$1 version=$2 expected=$3 closewindow=$4 embedded_tool=$5
id=com.veltrin.FirmwareUpgrade
source "$(dirname "$0")/../../scripts/windowsession.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/package.XXXXXX")
trap 'session_stop; rm -rf "$work"' EXIT
export TMPDIR=$work/tmp QT_QPA_PLATFORM=xcb DFU_SIMULATOR_STATE=$work/simulator LC_ALL=C XDG_STATE_HOME=$work/state
# A runtime folder of its own (the program's one-copy lock) and no system bus.
export XDG_RUNTIME_DIR=$work/runtime DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DFU_SIMULATOR_BUILD_DIR
mkdir -p "$TMPDIR"
[ -n "${DISPLAY-}" ] || { echo "FAIL: no X server (run under xvfb-run)"; exit 1; }
log=$work/program.log
: >"$log"

fail() {
    echo "FAIL: $*"
    if [ -s "$log" ]; then
        echo "--- program log ---"
        cat "$log"
    fi
    exit 1
}

# The package, made as "cmake --build BUILD --target package" makes it, into
# a folder of its own.
timeout 240 cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/out/veltrin-upgrade_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/out")"

# Fields read whole: grep -q ending a pipe early would fail it under pipefail.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veltrin-upgrade ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version)"
[ "$(field Section)" = electronics ] || fail "section: $(field Section)"
[[ $(field Maintainer) =~ \<.+@.+\> ]] || fail "maintainer: $(field Maintainer)"
[[ $(field Description) == *"Veltrin M50"* ]] || fail "description: $(field Description)"
# Depends, read by what it means: every library a shipped program needs (the
# DFU tool embedded in the program included) comes from a package that
# Depends names, under whatever name this release gives it.
depends=$(field Depends)
declare -A named=()
IFS=',|' read -ra alternatives <<<"$depends"
for alternative in "${alternatives[@]}"; do
    read -r name _ <<<"$alternative"
    named[${name%%:*}]=1
done
# The package on this machine that holds the library a program loads by NAME.
library_package() { # program name
    local path candidate owner
    path=$(ldd "$1" | awk -v name="$2" '$1 == name && $2 == "=>" { print $3; exit }
        $1 ~ "/" name "$" { print $1; exit }')
    [ -n "$path" ] || return 1
    for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
        # "PACKAGE[:ARCH][, ...]: PATH"; a diverted file also has a line
        # "diversion by PACKAGE from: PATH" (the loader on Debian 13).
        owner=$(dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion by ' | head -n 1) || continue
        [ -n "$owner" ] && { echo "${owner%%[:,]*}"; return 0; }
    done
    return 1
}
root="$work/unpacked root" # anywhere, spaces and all
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
programs=("$embedded_tool")
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && programs+=("$file")
done < <(find "$root" -type f -print0)
[ ${#programs[@]} -ge 2 ] || fail "no program in the package"
for program in "${programs[@]}"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "$program needs no library: not read"
    for library in $needed; do
        owner=$(library_package "$program" "$library") ||
            fail "${program#"$root"} needs $library, which no package on this machine holds"
        [ -n "${named[$owner]-}" ] ||
            fail "${program#"$root"} needs $library from $owner, which Depends lacks: $depends"
    done
done

# The file list: every file and link (folders left out), links with their target.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { path = $6; for (i = 7; i <= NF; i++) path = path " " $i; sub(/^\./, "", path); print path }' |
    sort >"$work/files.txt"
diff -u "$expected" "$work/files.txt" || fail "the package's files differ from $expected"

lintian --fail-on error,warning "$deb" 2>&1 |
    grep -v "^running with root privileges" >"$work/lintian.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || { cat "$work/lintian.txt"; fail "lintian"; }

desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
# Started from the menu, the program fills its log window (Ctrl+L).
grep -qx "Exec=veltrin-upgrade -l" "$desktop" || fail "Exec does not start the program with its log window (-l)"
grep -qx "Name=$title" "$desktop" || fail "Name is not the window's title"
grep -qx "Categories=Utility;System;" "$desktop" || fail "Categories"
rule=$root/usr/lib/udev/rules.d/50-veltrin-m50-dfu.rules
grep -qx 'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="0483", ATTR{idProduct}=="df11", TAG+="uaccess", ATTR{power/control}="on"' \
    "$rule" || fail "the udev rule does not grant 0483:df11 and keep it powered"
# udev's own check, where this system's udevadm has one (systemd 253 on).
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-summary "$rule" || fail "udevadm verify rejects the udev rule"
fi
postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst)
[[ $postinst == *"udevadm control --reload-rules"* ]] || fail "postinst does not reload the udev rules"

# The unpacked program as its menu entry starts it, in simulator mode, with
# the simulator unpacked beside it.
read -r -a exec_arguments <<<"$(sed -n 's/^Exec=veltrin-upgrade//p' "$desktop")"
session_start "$root/usr/bin/veltrin-upgrade" "${exec_arguments[@]}" -s
session_wait "SM_B: entered B2"
# The log window takes the messages: each one is printed with its source.
grep -qF 'Info: Will use simulator' "$log" || fail "the menu entry's program did not fill its log window"
session_wait "Download enabled"
grep -qF "Start \"$root/usr/share/veltrin-upgrade/simulator/dfu-util_simulator.sh\"" "$log" ||
    fail "the program did not run the unpacked simulator"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
grep -qx "StartupWMClass=$class" "$desktop" || fail "StartupWMClass does not match the window's class \"$class\""
session_quit
echo "PASS: $(basename "$deb") builds, validates and runs unpacked"
