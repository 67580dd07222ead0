#!/usr/bin/env bash
# Installs what is missing, builds a Release build incrementally and starts
# the upgrade tool with the given options (./run.sh -s: simulator mode).
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY-}" ] && [ -z "${WAYLAND_DISPLAY-}" ] && [ -z "${QT_QPA_PLATFORM-}" ]; then
    echo "run.sh: no display to show the window on (DISPLAY is not set); run it under Xvfb (xvfb-run -a ./run.sh $*) or without a window (QT_QPA_PLATFORM=offscreen ./run.sh $*)" >&2
    exit 1
fi
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target veltrin-upgrade
exec build/release/app/veltrin-upgrade "$@"
