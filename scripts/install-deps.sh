#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# With --windows, also what the Windows cross build and its tests need: the
# mingw-w64 posix compilers, Wine (without its recommends) and the tools
# that fetch and unpack Debian's source packages; NSIS and osslsigncode for the
# installer and its signature.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qttools5-dev qttools5-dev-tools
  libusb-1.0-0-dev zlib1g-dev fonts-inter
  umockdev libumockdev-dev
  libx11-dev xvfb xauth xdotool x11-apps x11-utils imagemagick
  fonts-noto-cjk dbus at-spi2-core python3-pyatspi
  dpkg-dev file lintian desktop-file-utils appstream mmdebstrap
  dbus python3-dbusmock
)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine64 dpkg-dev python3 xz-utils
    nsis osslsigncode openssl)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
