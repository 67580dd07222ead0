# Run by CPack after the package's files are staged: the package's Depends
# field, from dpkg-shlibdeps over every ELF file of the staged tree and the
# programs embedded in the shipped ones (the DFU tool inside the program,
# listed by the build in the file CPACK_M50_EMBEDDED_BINARIES_LIST names). One run over all of them
# gives one merged field; no library package is ever named by hand.
include("${CPACK_M50_EMBEDDED_BINARIES_LIST}")

set(binaries "")
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND binaries "${file}")
  endif()
endforeach()
foreach(file IN LISTS M50_EMBEDDED_BINARIES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The embedded program ${file} is not built")
  endif()
  list(APPEND binaries "${file}")
endforeach()
if(binaries STREQUAL "")
  message(FATAL_ERROR "No ELF file among the staged files in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

find_program(shlibdeps dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps wants a source package's debian/control where it runs.
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${scratch}")
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${shlibdeps} -O ${binaries}
  WORKING_DIRECTORY "${scratch}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${scratch}")
if(NOT result EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps over ${binaries} failed (${result}): ${errors}${output}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
list(LENGTH binaries count)
message(STATUS "Depends from ${count} programs: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
