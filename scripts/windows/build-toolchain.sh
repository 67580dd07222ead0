#!/usr/bin/env bash
# Builds the Windows cross toolchain's libraries from Debian's own source
# packages, once: Qt 5 (Core, Gui, Widgets, Network, Test and the Windows
# platform plugin, with its bundled zlib, png, harfbuzz, freetype and pcre2,
# and its JPEG image plugin with its bundled libjpeg)
# and a static libusb for the DFU tool, both with mingw-w64's posix compilers.
#
# The result lands in a cache folder named by the source versions, the
# compiler's version and this script's options:
#   ${VELTRIN_CACHE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrin-upgrade}/windows-<key>/
# A folder that is already complete is reused as it is. Options (one at a
# time):
#   --print-prefix    only print that folder (after checking the versions);
#                     exit 1 when it is not complete yet
#   --archive DIR     write the complete folder as DIR/windows-<key>.tar.gz
#   --seed-from DIR   when DIR holds windows-<key>.tar.gz and the cache has
#                     no complete folder, unpack it there; exit 1 when not
#
# The source list for `apt-get source` is made from this machine's own apt
# sources: every "deb" entry becomes a "deb-src" entry, in a private apt
# state folder, so the machine's apt configuration is never changed.
set -euo pipefail

# The whole script is one function, read by bash before any of it runs: an
# edit of this file while a build runs cannot change what that build does.
main() {

  here=$(cd "$(dirname "$0")" && pwd)
  mode=${1:-build}
  mode_folder=${2:-}
  case $mode in
  build | --print-prefix) ;;
  --archive | --seed-from) [ -n "$mode_folder" ] || { echo "$mode needs a folder" >&2; exit 64; } ;;
  *) echo "usage: build-toolchain.sh [--print-prefix | --archive DIR | --seed-from DIR]" >&2; exit 64 ;;
  esac

  jobs=${VELTRIN_BUILD_JOBS:-$(nproc)}
  cache_home=${VELTRIN_CACHE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrin-upgrade}
  triplet=x86_64-w64-mingw32
  started=$(date +%s)

  say() { printf '[windows toolchain %4ds] %s\n' $(( $(date +%s) - started )) "$*" >&2; }

  # --- the private apt state: deb-src entries made from the machine's deb entries
  apt_state=$cache_home/apt-source-state
  mkdir -p "$apt_state/lists/partial" "$apt_state/archives/partial"
  sources=$apt_state/sources.list
  "$here/source-list.py" >"$sources.new"
  if [ ! -s "$sources.new" ]; then
    echo "No Debian 'deb' entry found in this machine's apt sources; cannot fetch source packages." >&2
    exit 1
  fi
  mv "$sources.new" "$sources"
  apt_options=(
    -o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache::Archives=$apt_state/archives"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1"
  )
  if [ -z "$(find "$apt_state/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
    say "reading the source package lists"
    apt-get "${apt_options[@]}" -q update >&2
  fi

  source_version() {
    apt-get "${apt_options[@]}" -q source --print-uris "$1" 2>/dev/null \
      | sed -n "s/^'[^']*' \(${1}_[^ ]*\)\.dsc .*/\1/p" | head -n1 | sed "s/^${1}_//"
  }
  qt_version=$(source_version qtbase-opensource-src)
  usb_version=$(source_version libusb-1.0)
  # The compiler's Debian version, installed or not, so that the key can be
  # told before anything is installed.
  compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || true)
  [ -n "$compiler_version" ] || compiler_version=$(apt-cache policy g++-mingw-w64-x86-64-posix 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -z "$qt_version" ] || [ -z "$usb_version" ] || [ -z "$compiler_version" ]; then
    echo "Missing: qtbase source '${qt_version}', libusb source '${usb_version}', $triplet-g++-posix '${compiler_version}'." >&2
    echo "scripts/install-deps.sh --windows installs what the build needs." >&2
    exit 1
  fi

  # The key names what the result is made of: the source and compiler versions
  # and the options of both builds (not this script's wording).
  libusb_options=(--enable-static --disable-shared --disable-udev --disable-examples-build --disable-tests-build)
  # The options themselves, not the file's comments, make the key.
  mapfile -t qt_options < <(grep -v '^\s*#' "$here/qt-configure-options.txt" | grep -v '^\s*$')
  options_digest=$( { echo "${qt_options[*]} / ${libusb_options[*]}"; grep -v '^#' "$here/jpeg-plugin/CMakeLists.txt"; } \
    | sha256sum | cut -c1-12)
  key="qt${qt_version}-usb${usb_version}-gcc${compiler_version}-${options_digest}"
  key=${key//[^A-Za-z0-9._+-]/_}
  prefix=$cache_home/windows-$key

  archive_name=windows-$key.tar.gz
  case $mode in
  --print-prefix)
    echo "$prefix"
    [ -f "$prefix/complete" ]
    exit
    ;;
  --archive)
    [ -f "$prefix/complete" ] || { echo "No complete toolchain at $prefix: build it first." >&2; exit 1; }
    tar -C "$cache_home" -czf "$mode_folder/$archive_name" "windows-$key"
    echo "$mode_folder/$archive_name"
    exit 0
    ;;
  --seed-from)
    [ -f "$prefix/complete" ] && exit 0
    [ -f "$mode_folder/$archive_name" ] || exit 1
    say "unpacking $mode_folder/$archive_name"
    rm -rf "$prefix"
    tar -C "$cache_home" -xzf "$mode_folder/$archive_name"
    [ -f "$prefix/complete" ]
    exit
    ;;
  esac
  if [ -f "$prefix/complete" ]; then
    say "reusing $prefix"
    echo "$prefix"
    exit 0
  fi

  for needed in $triplet-g++-posix dpkg-source make cmake ninja; do
    command -v "$needed" >/dev/null || { echo "$needed is missing: scripts/install-deps.sh --windows installs it." >&2; exit 1; }
  done

  work=$cache_home/build-$key
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/bin"

  # The posix flavour of the compilers under the plain names Qt's and libusb's
  # builds call.
  for tool in gcc g++ ar ranlib windres strip objcopy objdump nm ld as dlltool; do
    for candidate in "/usr/bin/$triplet-$tool-posix" "/usr/bin/$triplet-$tool"; do
      if [ -x "$candidate" ]; then ln -sf "$candidate" "$prefix/bin/$triplet-$tool"; break; fi
    done
  done
  export PATH="$prefix/bin:$PATH"

  cd "$work"
  say "fetching qtbase-opensource-src $qt_version and libusb-1.0 $usb_version"
  apt-get "${apt_options[@]}" -q source qtbase-opensource-src libusb-1.0 >"$work/apt-source.log" 2>&1 \
    || { cat "$work/apt-source.log" >&2; exit 1; }

  # --- libusb, static
  say "building libusb (static)"
  usb_source=$(find "$work" -maxdepth 1 -type d -name 'libusb-1.0-*' | head -n1)
  (
    cd "$usb_source"
    [ -x configure ] || autoreconf -fi
    ./configure --host=$triplet --prefix="$prefix/libusb" "${libusb_options[@]}"
    make -j"$jobs"
    make install
    # Found wherever the cache folder lies.
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/libusb/lib/pkgconfig/libusb-1.0.pc"
  ) >"$work/libusb.log" 2>&1 || { tail -n 40 "$work/libusb.log" >&2; exit 1; }

  # --- Qt
  say "configuring Qt (the log: $work/qt.log)"
  qt_source=$(find "$work" -maxdepth 1 -type d -name 'qtbase-opensource-src-*' | head -n1)
  mkdir -p "$work/qt-build"
  (
    cd "$work/qt-build"
    "$qt_source/configure" -prefix "$prefix/qt" -device-option CROSS_COMPILE=$triplet- "${qt_options[@]}"
  ) >"$work/qt.log" 2>&1 || { tail -n 60 "$work/qt.log" >&2; exit 1; }

  say "building Qt with $jobs jobs"
  (
    cd "$work/qt-build"
    make -j"$jobs" >>"$work/qt.log" 2>&1 &
    build=$!
    while kill -0 $build 2>/dev/null; do
      sleep 60
      kill -0 $build 2>/dev/null || break
      say "Qt: $(find "$work/qt-build" -name '*.o' | wc -l) objects built"
    done
    wait $build
  ) || { tail -n 60 "$work/qt.log" >&2; exit 1; }
  say "installing Qt"
  (cd "$work/qt-build" && make install) >>"$work/qt.log" 2>&1 || { tail -n 40 "$work/qt.log" >&2; exit 1; }

  # Qt's JPEG image plugin, with Qt's bundled libjpeg: the window's
  # background is a JPEG picture.
  say "building Qt's JPEG image plugin"
  (
    cmake -S "$here/jpeg-plugin" -B "$work/jpeg-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_SOURCE="$qt_source" \
      -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/windows-toolchain.cmake" -DM50_WINDOWS_PREFIX="$prefix" \
      -DCMAKE_INSTALL_PREFIX="$prefix/qt"
    cmake --build "$work/jpeg-build" -j "$jobs"
    cmake --install "$work/jpeg-build"
  ) >"$work/jpeg.log" 2>&1 || { tail -n 40 "$work/jpeg.log" >&2; exit 1; }

  # The licence texts of what the Windows program ships from here.
  mkdir -p "$prefix/licenses"
  cp "$qt_source/LICENSE.LGPL3" "$prefix/licenses/Qt-LGPL-3.0.txt"
  cp "$qt_source/LICENSE.GPL3" "$prefix/licenses/Qt-GPL-3.0.txt"
  cp "$usb_source/COPYING" "$prefix/licenses/libusb-LGPL-2.1.txt"

  printf '%s\n' "qtbase-opensource-src $qt_version" "libusb-1.0 $usb_version" \
    "$triplet-g++-posix $compiler_version" >"$prefix/versions.txt"
  elapsed=$(( $(date +%s) - started ))
  echo "$elapsed" >"$prefix/build-seconds"
  touch "$prefix/complete"
  rm -rf "$work"
  say "done in $((elapsed / 60)) min $((elapsed % 60)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
  echo "$prefix"
}

main "$@"
