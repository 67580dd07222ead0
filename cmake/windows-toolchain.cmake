# Cross-builds the program for Windows 10/11 x64 with mingw-w64's posix
# compilers (std::thread and std::mutex need them) against the Qt and libusb
# that scripts/windows/build-toolchain.sh builds into its cache folder:
#
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
#     -DM50_WINDOWS_PREFIX=<the cache folder> -DM50_HOST_TOOLS=<host build>/m50-host-tools.cmake
#
# scripts/windows/build.sh does all of it. Tests run through Wine
# (cmake/wine-run.sh), CMake's emulator for cross-built programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(M50_MINGW_TRIPLET x86_64-w64-mingw32)

set(M50_WINDOWS_PREFIX "$ENV{M50_WINDOWS_PREFIX}" CACHE PATH "The Windows toolchain's cache folder")
if(NOT IS_DIRECTORY "${M50_WINDOWS_PREFIX}/qt")
  message(FATAL_ERROR "M50_WINDOWS_PREFIX (\"${M50_WINDOWS_PREFIX}\") holds no Qt: run scripts/windows/build-toolchain.sh")
endif()
# try_compile projects see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES M50_WINDOWS_PREFIX)

set(CMAKE_C_COMPILER ${M50_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${M50_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${M50_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${M50_MINGW_TRIPLET} ${M50_WINDOWS_PREFIX}/qt ${M50_WINDOWS_PREFIX}/libusb)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${M50_WINDOWS_PREFIX}/qt)

# libusb's pkg-config file, and no other.
set(ENV{PKG_CONFIG_LIBDIR} ${M50_WINDOWS_PREFIX}/libusb/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
