# The Windows program as it ships: "windows_deploy" gathers the program, the
# DLLs it loads, Qt's plugins and the simulator into deploy/.
find_program(M50_MINGW_OBJDUMP NAMES ${M50_MINGW_TRIPLET}-objdump REQUIRED)
find_program(M50_MINGW_STRIP NAMES ${M50_MINGW_TRIPLET}-strip REQUIRED)
set(M50_WINDOWS_DEPLOY_DIR ${CMAKE_BINARY_DIR}/deploy CACHE INTERNAL "The gathered Windows program")
add_custom_target(windows_deploy
  COMMAND ${CMAKE_COMMAND} -D OUTPUT=${M50_WINDOWS_DEPLOY_DIR}
          -D PROGRAM=$<TARGET_FILE:veltrin-upgrade>
          -D SIMULATOR=$<TARGET_FILE_DIR:dfu-util_simulator>
          -D QT_PLUGINS=${M50_WINDOWS_PREFIX}/qt/plugins
          "-D SEARCH=${M50_WINDOWS_DLL_FOLDERS}"
          -D OBJDUMP=${M50_MINGW_OBJDUMP} -D STRIP=${M50_MINGW_STRIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows-deploy.cmake
  DEPENDS veltrin-upgrade dfu-util_simulator simulator_images VERBATIM)
