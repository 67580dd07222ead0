#!/usr/bin/env bash
# The whole suite (./test.sh) against Debian 13 ("trixie"), whatever this
# machine runs: a clean clone of this checkout's HEAD (committed work only)
# inside a fresh trixie minbase root, where ./test.sh installs what it needs
# with apt, builds and runs every stage as it does on a fresh machine. Run by
# hand, not part of the suite; prints each stage's result and the time taken.
#   bench/test-debian13.sh [CACHE_DIR]
# CACHE_DIR (default ${XDG_CACHE_HOME:-~/.cache}/veltrin-upgrade/debian13)
# keeps the minbase root as a tarball, the packages apt downloaded, and the
# last run's whole output (last-run.log). Needs root, mmdebstrap and a
# Debian mirror (M50_DEBIAN_MIRROR, default http://deb.debian.org/debian).
# M50_DEBIAN13_SECONDS limits the run (default 14400); M50_DEBIAN13_KEEP=1
# keeps the root (its path is printed) to look into a failure.
# The root shares this machine's /tmp, as a second user of it would: the X
# servers and buses the tests start take free display numbers and addresses
# beside the ones already in use here.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here/.." rev-parse --show-toplevel) || exit 1
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrin-upgrade/debian13}
mirror=${M50_DEBIAN_MIRROR:-http://deb.debian.org/debian}
limit=${M50_DEBIAN13_SECONDS:-14400}
release=trixie

[ "$(id -u)" -eq 0 ] || { echo "Making and entering a root needs root rights"; exit 1; }
for tool in mmdebstrap unshare chroot git; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
commit=$(git -C "$repo" rev-parse HEAD) || exit 1
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
    echo "Note: uncommitted changes are not part of the run; it tests $commit"

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
start=$(date +%s)
work=$(mktemp -d "$cache/run.XXXXXX")
root=$work/root
keep=${M50_DEBIAN13_KEEP-}
cleanup() {
    # The processes still in the root (the mounts they hold end with them).
    local pids
    pids=$(find /proc/[0-9]*/root -maxdepth 0 -lname "$root*" 2>/dev/null | cut -d/ -f3)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    if [ "$keep" = 1 ]; then
        echo "The root is kept in $root"
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

# The minimal root, made once and kept as a tarball; each run unpacks a fresh
# copy. mmdebstrap's own mounts live in a mount namespace that ends with it.
tarball=$cache/$release-minbase.tar
if [ ! -f "$tarball" ]; then
    echo "Making the $release minbase root (kept in $tarball)"
    mkdir "$work/mmdebstrap"
    TMPDIR=$work/mmdebstrap timeout 1800 unshare --mount --propagation private -- \
        mmdebstrap --variant=minbase --mode=root "$release" "$cache/$release-partial.tar" "$mirror" \
        >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log"; echo "FAIL: mmdebstrap"; exit 1; }
    mv "$cache/$release-partial.tar" "$tarball"
fi
mkdir "$root"
tar -C "$root" -xf "$tarball" || { echo "FAIL: cannot unpack $tarball"; exit 1; }
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
[ -s "$root/etc/hosts" ] || cp /etc/hosts "$root/etc/hosts"
git clone --quiet --no-checkout "$repo" "$root/src" && git -C "$root/src" checkout --quiet "$commit" ||
    { echo "FAIL: cannot clone $repo"; exit 1; }
archives=$cache/$release-archives
mkdir -p "$archives/partial"

# ./test.sh as root in the root, with a clean environment as CI has it; /proc,
# /sys, /dev, this machine's /tmp and the kept packages are mounted for that
# command only (a mount namespace of its own, which ends with it). The root is
# a mount point of its own, as a machine's is: the courses and the package
# test that make mount namespaces of their own run there rather than skip.
echo "Running ./test.sh of $commit in a fresh $release root (output in $cache/last-run.log)"
timeout --kill-after=30 "$limit" unshare --mount --propagation private -- sh -c '
    root=$1; archives=$2; shift 2
    mount --bind "$root" "$root" && mount -t proc proc "$root/proc" && mount -t sysfs sysfs "$root/sys" &&
        mount --rbind /dev "$root/dev" && mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
        mount --bind /tmp "$root/tmp" && mount --bind "$archives" "$root/var/cache/apt/archives" || exit 125
    exec chroot "$root" "$@"' sh "$root" "$archives" \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    CI=true DEBIAN_FRONTEND=noninteractive sh -c 'cd /src && exec ./test.sh' >"$cache/last-run.log" 2>&1
status=$?
elapsed=$(($(date +%s) - start))
# The processor time of the run's processes, user and system: on a machine
# shared with other work, what tells the run's own cost.
# `times` runs in this shell, not in a command substitution's subshell,
# which would report its own (none).
times >"$work/times"
cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' "$work/times")

# Each stage's verdict, from CTest's summary and the list of failed tests.
echo "--- Debian 13 ($release), commit $commit ---"
awk '
    function report() {
        if (stage == "") return
        if (said_skipped != "") printf "%s: %s\n", stage, said_skipped
        else if (summary == "") printf "%s: FAILED before its tests ran (configure or build)\n", stage
        else if (failures == "") printf "%s: passed (%s)%s\n", stage, summary, skipped
        else printf "%s: FAILED (%s):%s%s\n", stage, summary, failures, skipped
    }
    /^=== .* ===$/ {
        report(); stage = substr($0, 5, length($0) - 8); summary = failures = skipped = listing = said_skipped = ""; next
    }
    # A stage that says in one line why it did not run.
    / stage skipped: / { said_skipped = $0; next }
    /tests passed, [0-9]+ tests failed out of/ { summary = $0; next }
    /^The following tests FAILED:/ { listing = "failed"; next }
    /^The following tests did not run:/ { listing = "skipped"; next }
    listing != "" && /^[ \t]+[0-9]+ - / {
        sub(/^[ \t]+[0-9]+ - /, ""); sub(/\)[ \t].*$/, ")")
        if (listing == "failed") failures = failures "\n    " $0
        else skipped = skipped "\n    skipped: " $0
        next
    }
    { listing = "" }
    END { report() }' "$cache/last-run.log"
case $status in
0) verdict="every stage passed" ;;
124 | 137) verdict="ended by the time limit ($limit s)" ;;
*) verdict="exit $status" ;;
esac
echo "./test.sh in the $release root: $verdict after $elapsed s ($((elapsed / 60)) min), $cpu s of processor time"
exit $status
