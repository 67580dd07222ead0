#!/usr/bin/env bash
# The clean-root package test (tests/package/cleanroot.sh) against Debian 13
# ("trixie"), whatever this machine runs: the package built here installed
# with apt into a trixie minbase root, run there, purged. Run by hand, not
# part of the suite; prints the test's verdict and how long it took.
#   bench/package-debian13.sh [BUILD_DIR]      (default build/dev; needs root)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/dev}" && pwd) || exit 1
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
start=$(date +%s)
"$here/../tests/package/cleanroot.sh" "$build" "$version" "$build/tests/e2e/closewindow" \
    "$build/package-roots" trixie
status=$?
echo "trixie clean-root run: exit $status after $(($(date +%s) - start)) s"
exit $status
