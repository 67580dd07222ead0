# The name of the desktop entry, the AppStream component and the icon.
set(M50_APPLICATION_ID com.veltrin.FirmwareUpgrade)

# Where the installed program and its files go, relative to the install
# prefix (/usr in the Debian package). The program finds the simulator
# directory relative to its own, so an unpacked or relocated tree works too.
set(M50_PROGRAM_INSTALL_DIR bin)
set(M50_SIMULATOR_INSTALL_DIR share/veltrin-upgrade/simulator)
# The simulator's programs are built for one architecture and so live under
# lib/; the simulator directory holds relative links to them, where the
# script looks for its tools.
set(M50_SIMULATOR_TOOLS_INSTALL_DIR lib/veltrin-upgrade/simulator)
# What the program runs as the simulator: the script on Linux; on Windows,
# which runs no shell script, the simulator program itself.
set(M50_SIMULATOR_PROGRAM_NAME dfu-util_simulator.sh)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # One folder: the program with its DLLs, the simulator in "simulator".
  set(M50_PROGRAM_INSTALL_DIR .)
  set(M50_SIMULATOR_INSTALL_DIR simulator)
  set(M50_SIMULATOR_TOOLS_INSTALL_DIR simulator)
  set(M50_SIMULATOR_PROGRAM_NAME dfu-util_simulator.exe)
endif()
file(RELATIVE_PATH M50_SIMULATOR_FROM_PROGRAM
  /${M50_PROGRAM_INSTALL_DIR} /${M50_SIMULATOR_INSTALL_DIR})
file(RELATIVE_PATH M50_SIMULATOR_TOOLS_FROM_SIMULATOR
  /${M50_SIMULATOR_INSTALL_DIR} /${M50_SIMULATOR_TOOLS_INSTALL_DIR})
