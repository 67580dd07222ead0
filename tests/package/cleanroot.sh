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
# The whole run has one time limit, M50_CLEANROOT_SECONDS (1500 s, below the
# test's CTest TIMEOUT); what a run that was killed leaves behind (its root
# tree in the temporary folder, its X server, processes in its root and their
# mounts) is noted in CACHE_DIR and removed first by the next run.
set -uo pipefail
build=$1 version=$2 closewindow=$3 cache=$4 release=${5-}
mirror=${M50_DEBIAN_MIRROR:-http://deb.debian.org/debian}
limit=${M50_CLEANROOT_SECONDS:-1500}
skip_code=77
source "$(dirname "$0")/../../scripts/windowsession.sh"

# The start time of a process (field 22 of its stat), to tell it from a later
# one with the same pid; empty when it is gone.
started_at() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    echo "$stat" | cut -d' ' -f20
}

# Ends the processes of the run that made $1 (they carry its name in
# M50_CLEANROOT_RUN) and those whose root lies in it (programs started in
# the root with a clean environment; the mount namespaces they hold end with
# them), unmounts what is still mounted there and removes the tree.
remove_tree() {
    local tree=$1 target pids
    pids=$({
        find /proc/[0-9]*/root -maxdepth 0 -lname "$tree/*" 2>/dev/null
        grep -lzxF "M50_CLEANROOT_RUN=$tree" /proc/[0-9]*/environ 2>/dev/null
    } | cut -d/ -f3 | grep -vx "$$")
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    # Mounts in this namespace, deepest first (an older run may have made them here).
    awk -v tree="$tree/" 'index($5, tree) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r target; do umount -l "$target" 2>/dev/null; done
    rm -rf --one-file-system "$tree"
}

# What a run that was killed left, noted in $cache/leftovers as "tree PATH"
# and "xserver PID STARTTIME DISPLAYNUMBER" lines.
leftovers=$cache/leftovers
remove_leftovers() {
    local kind first second third
    [ -f "$leftovers" ] || return 0
    while read -r kind first second third; do
        case $kind in
        tree) [ -d "$first" ] && echo "Removing $first, left by a run that was killed" && remove_tree "$first" ;;
        xserver)
            if [ -n "$second" ] && [ "$(started_at "$first")" = "$second" ]; then
                echo "Ending X server $first, left by a run that was killed"
                kill -KILL "$first" 2>/dev/null
            fi
            # Its lock and socket, when they still name it.
            if [ -n "$third" ] && [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$third-lock")" = "$first" ]; then
                rm -f "/tmp/.X$third-lock" "/tmp/.X11-unix/X$third"
            fi
            ;;
        esac
    done <"$leftovers"
    rm -f "$leftovers"
}

# The time limit: the run goes on under `timeout`, which ends it when the
# time is up (and kills it 30 s later); then what it left is removed here.
if [ -z "${M50_CLEANROOT_LIMITED-}" ]; then
    M50_CLEANROOT_LIMITED=1 timeout --kill-after=30 "$limit" "$0" "$@"
    status=$?
    [ $status -eq 124 ] || [ $status -eq 137 ] || exit $status
    echo "FAIL: the clean-root run was ended before it ended by itself (its limit is $limit s)"
    remove_leftovers
    exit 1
fi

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
mkdir -p "$cache"
# One run at a time per cache: a run still going is named in run.pid (a
# lock would be held on by any process a killed run left).
if read -r other other_start 2>/dev/null <"$cache/run.pid" && [ "$(started_at "$other")" = "$other_start" ]; then
    skip "another clean-root run ($other) uses $cache"
fi
echo "$$ $(started_at $$)" >"$cache/run.pid"
remove_leftovers
rm -f "$cache"/*-partial.tar

work=$(mktemp -d "${TMPDIR:-/tmp}/cleanroot.XXXXXX")
echo "tree $work" >>"$leftovers"
# Every process of the run carries it, also one in another process group.
export M50_CLEANROOT_RUN=$work
root=$work/root
log=$work/program.log
xserver=
cleanup() {
    session_stop
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
    # Every mount lived in a mount namespace of its own that ended with its
    # command; --one-file-system would not follow one that did not.
    remove_tree "$work"
    rm -f "$leftovers" "$cache/run.pid"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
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
echo "xserver $xserver $(started_at "$xserver") $number" >>"$leftovers"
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

# The minimal root, made once and kept as a tarball; each run unpacks a fresh
# copy. mmdebstrap mounts /proc, /sys and /dev in the root it makes: in a
# mount namespace of its own they end with it, also when it is killed, and
# its working folder lies inside this run's.
tarball=$cache/$release-minbase.tar
if [ ! -f "$tarball" ]; then
    echo "Making the $release minbase root (kept in $tarball)"
    mkdir "$work/mmdebstrap"
    TMPDIR=$work/mmdebstrap timeout 900 unshare --mount --propagation private -- \
        mmdebstrap --variant=minbase --mode=root "$release" "$cache/$release-partial.tar" "$mirror" \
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
