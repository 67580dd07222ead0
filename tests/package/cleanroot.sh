#!/usr/bin/env bash
# The Debian package on a system that holds nothing but a minimal Debian and
# what the package's own Depends brings: a minbase root of the release (made
# with mmdebstrap, kept between runs in CACHE_DIR), the built package
# installed into it with apt and nothing else, its program run there against
# an X server of this machine (the server's socket folder is mounted into the
# root): in device mode the self-test passes and its DFU tool lists; in
# simulator mode the upgrade is offered. Then "apt-get purge" must remove
# every file the package installed.
#   cleanroot.sh BUILD_DIR VERSION CLOSEWINDOW CACHE_DIR [RELEASE]
# RELEASE defaults to this machine's (VERSION_CODENAME of /etc/os-release);
# M50_DEBIAN_MIRROR overrides the mirror (http://deb.debian.org/debian).
# Without a reachable mirror it prints "SKIPPED: <reason>" and exits 77.
set -uo pipefail
build=$1 version=$2 closewindow=$3 cache=$4 release=${5-}
mirror=${M50_DEBIAN_MIRROR:-http://deb.debian.org/debian}
skip_code=77
source "$(dirname "$0")/../../scripts/windowsession.sh"

skip() {
    echo "SKIPPED: $*"
    exit $skip_code
}
if [ -z "$release" ]; then
    release=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
    [ -n "$release" ] || skip "/etc/os-release names no release (VERSION_CODENAME)"
fi
[ "$(id -u)" -eq 0 ] || skip "making and entering a root needs root rights"
reason=$(unshare --mount --propagation private true 2>&1) ||
    skip "no private mount namespace for the root's mounts here: $reason"
for tool in mmdebstrap unshare chroot Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/cleanroot.XXXXXX")
root=$work/root
log=$work/program.log
xserver=
cleanup() {
    session_stop
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
    # Every mount lived in a mount namespace of its own that ended with its
    # command; --one-file-system would not follow one that did not.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
: >"$log"

fail() {
    echo "FAIL ($release): $*"
    if [ -s "$log" ]; then
        echo "--- program log ---"
        cat "$log"
    fi
    exit 1
}

# The mirror answers for this release, or the test cannot run here.
timeout 60 /usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/InRelease" \
    >"$work/mirror.log" 2>&1 ||
    skip "no Debian mirror reachable for $release at $mirror: $(tail -n 1 "$work/mirror.log")"

# The host's X server, reached through its socket folder (no TCP); started
# first, so that every command in the root sees the same environment.
mkfifo "$work/display"
exec {displayfd}<>"$work/display"
Xvfb -displayfd "$displayfd" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xserver=$!
number=
read -r -t 20 number <&"$displayfd"
exec {displayfd}>&-
[ -n "$number" ] || { cat "$work/xvfb.log"; fail "Xvfb named no display within 20 s"; }
export DISPLAY=:$number

# A command inside the root, with /proc, /sys and the X server's socket
# folder mounted for its run only (a mount namespace of its own, which ends
# with the command) and a clean environment. Each step replaces itself with
# the next, so the process started is the command's own.
in_root=(unshare --mount --propagation private -- sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount -t sysfs sysfs "$root/sys" &&
        mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || exit 125
    exec chroot "$root" "$@"' sh "$root"
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive
    TMPDIR=/tmp DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb)

# The minimal root, made once and kept as a tarball; each run unpacks a fresh copy.
mkdir -p "$cache"
tarball=$cache/$release-minbase.tar
if [ ! -f "$tarball" ]; then
    echo "Making the $release minbase root (kept in $tarball)"
    timeout 900 mmdebstrap --variant=minbase --mode=root "$release" "$cache/$release-partial.tar" "$mirror" \
        >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
    mv "$cache/$release-partial.tar" "$tarball"
fi
mkdir "$root"
tar -C "$root" -xf "$tarball" || fail "cannot unpack $tarball"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null

# The package as "cmake --build BUILD --target package" makes it.
timeout 240 cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/out/veltrin-upgrade_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb")"
cp "$deb" "$root/tmp/"

# Installed with apt and nothing else: only Depends brings anything in. The
# downloaded packages are kept beside the tarball for the next run (apt
# checks them against the index and fetches what changed).
archives=$cache/$release-archives
mkdir -p "$archives"
cp "$archives"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null
timeout 600 "${in_root[@]}" apt-get update >"$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log"; skip "apt-get update from $mirror failed inside the root"; }
timeout 900 "${in_root[@]}" apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" \
    >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get install of the package"; }
cp "$root"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null
echo "Installed into a $release minbase root: $(grep -c '^Setting up' "$work/apt.log") packages set up"

# Device mode: the extracted tool loads and passes its self-test, the worker
# polls, and the tool lists the (empty) bus with 0 or "no device" (69).
"${in_root[@]}" /usr/bin/veltrin-upgrade >"$log" 2>&1 &
pid=$!
session_wait "Result of execution test:"
grep -qF 'Result of execution test: status was ok and output: "as expected"' "$log" ||
    fail "the self-test did not pass"
session_wait "Starting sm_A"
window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)
[ -n "$window" ] || fail "no window"
session_wait "SM_A: /sig_NoDevConn"
tool=$(cd "$root" && ls -d tmp/upgrade_*/dfu-util.exe 2>/dev/null | head -n 1)
[ -n "$tool" ] || fail "no extracted tool in the root's temporary folder"
timeout 60 "${in_root[@]}" "/$tool" -d 0483 -l >"$work/list.log" 2>&1
status=$?
[ $status -eq 0 ] || [ $status -eq 69 ] || { cat "$work/list.log"; fail "the installed tool lists with exit $status"; }
sleep 2 # a few polls
! grep -q "Exit with" "$log" || fail "a tool run failed in device mode"
session_quit

# Simulator mode: the simulator installed with the package offers the upgrade.
session_start "${in_root[@]}" /usr/bin/veltrin-upgrade -s
session_wait "SM_B: entered B2"
session_wait "Download enabled"
grep -qF 'Start "/usr/share/veltrin-upgrade/simulator/dfu-util_simulator.sh"' "$log" ||
    fail "the program did not run the installed simulator"
session_quit
: >"$log"

# Purged: every file and link the package installed is gone, the udev rule
# among them, and so are the package's own folders.
[ -n "$(dpkg-deb -c "$deb" | grep -F ./usr/lib/udev/rules.d/50-veltrin-m50-dfu.rules)" ] ||
    fail "the package holds no udev rule"
timeout 300 "${in_root[@]}" apt-get purge -y veltrin-upgrade >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; fail "apt-get purge"; }
left=()
while IFS= read -r path; do
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then left+=("$path"); fi
done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { path = $6; sub(/^\./, "", path); print path }')
for folder in /usr/share/veltrin-upgrade /usr/lib/veltrin-upgrade /usr/share/doc/veltrin-upgrade; do
    [ -e "$root$folder" ] && left+=("$folder")
done
[ ${#left[@]} -eq 0 ] || fail "purge left behind: ${left[*]}"
echo "PASS ($release): installed with apt into a minbase root; device mode self-test and listing; simulator offers the upgrade; purge leaves nothing"
