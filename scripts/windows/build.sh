#!/usr/bin/env bash
# Builds the Windows program from this tree, on Debian: installs what is
# missing, makes (or reuses) the cached Windows toolchain, builds the native
# asset generators, then cross-builds everything for Windows into
# build/windows and gathers what ships into build/windows/deploy/:
#   veltrin-upgrade.exe, the DLLs it loads (read from the programs' import
#   tables) and Qt's Windows platform plugin, and simulator/ with
#   dfu-util_simulator.exe and its images.
# BUILD_TYPE (default Release) and WINDOWS_BUILD_DIR may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."

./scripts/install-deps.sh --windows
prefix=$(./scripts/windows/build-toolchain.sh | tail -n 1)
build=${WINDOWS_BUILD_DIR:-build/windows}
host=${build}-host
type=${BUILD_TYPE:-Release}

cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host" --target firmwaregen dfusegen backgroundgen icongen settingstexts

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows-toolchain.cmake" \
  -DM50_WINDOWS_PREFIX="$prefix" -DM50_HOST_TOOLS="$PWD/$host/m50-host-tools.cmake" >/dev/null
cmake --build "$build"
cmake --build "$build" --target windows_deploy
echo "Windows program: $build/deploy/veltrin-upgrade.exe"
