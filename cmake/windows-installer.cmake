# Makes the Windows installer from the gathered program (cmake -P):
#   -D DEPLOY=folder -D STAGE=folder -D OUTPUT=file.exe -D VERSION=1.0.0
#   -D NSIS_SCRIPT=packaging/windows-installer.nsi -D ICON=file.ico
#   -D MAKENSIS=makensis [-D OSSLSIGNCODE=osslsigncode]
#   [-D CERTIFICATE=file.pfx -D PASSWORD_FILE=file [-D TIMESTAMP_URL=url]]
# The program is copied into STAGE; with a certificate, our own programs
# there (veltrin-upgrade.exe, the simulator) and then the installer are
# signed (SHA-256, time-stamped where TIMESTAMP_URL answers). Without one
# the installer is unsigned, which one line says.
cmake_policy(VERSION 3.25)
foreach(variable DEPLOY STAGE OUTPUT VERSION NSIS_SCRIPT ICON MAKENSIS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows-installer.cmake needs -D ${variable}=...")
  endif()
endforeach()

set(signing OFF)
if(CERTIFICATE)
  if(NOT EXISTS "${CERTIFICATE}" OR NOT EXISTS "${PASSWORD_FILE}" OR NOT OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs the certificate (${CERTIFICATE}), its password file (${PASSWORD_FILE}) and osslsigncode")
  endif()
  set(signing ON)
endif()

# sign(FILE): signs FILE in place; with a time stamp when the server answers.
function(sign file)
  set(arguments sign -pkcs12 ${CERTIFICATE} -readpass ${PASSWORD_FILE} -h sha256
    -n "Veltrin Firmware Upgrade Tool" -i "https://www.veltrin.com/")
  set(stamped "")
  if(TIMESTAMP_URL)
    execute_process(COMMAND ${OSSLSIGNCODE} ${arguments} -ts ${TIMESTAMP_URL} -in ${file} -out ${file}.signed
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      set(stamped " (time-stamped)")
    else()
      message(STATUS "The time-stamp server ${TIMESTAMP_URL} did not answer: ${file} is signed without a time stamp")
    endif()
  endif()
  if(NOT stamped)
    execute_process(COMMAND ${OSSLSIGNCODE} ${arguments} -in ${file} -out ${file}.signed
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "Cannot sign ${file}: ${output}")
    endif()
  endif()
  file(RENAME ${file}.signed ${file})
  message(STATUS "Signed ${file}${stamped}")
endfunction()

file(REMOVE_RECURSE ${STAGE})
file(COPY ${DEPLOY}/ DESTINATION ${STAGE})
if(signing)
  sign(${STAGE}/veltrin-upgrade.exe)
  sign(${STAGE}/simulator/dfu-util_simulator.exe)
endif()

# The include file: every staged file installed, and removed again.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(install "!macro InstallFiles\n")
set(remove "!macro RemoveFiles\n")
set(folders "")
set(current_folder "-")
set(size 0)
foreach(file ${files})
  get_filename_component(folder ${file} DIRECTORY)
  if(NOT folder STREQUAL current_folder)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(folder STREQUAL "")
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "  SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      list(APPEND folders ${windows_folder})
    endif()
    set(current_folder ${folder})
  endif()
  string(REPLACE "/" "\\" windows_file "${file}")
  string(APPEND install "  File \"${STAGE}/${file}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\${windows_file}\"\n")
  file(SIZE ${STAGE}/${file} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
# Folders deepest first, each removed only when empty.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
  string(APPEND remove "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND install "!macroend\n")
string(APPEND remove "!macroend\n")
file(WRITE ${STAGE}.files.nsh "${install}${remove}")
math(EXPR size_kb "(${size} + 1023) / 1024")

get_filename_component(output_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_folder})
execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${VERSION} -DOUTPUT=${OUTPUT} -DDEPLOY=${STAGE}
                        -DFILES=${STAGE}.files.nsh -DICON=${ICON} -DSIZE_KB=${size_kb} ${NSIS_SCRIPT}
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "makensis failed:\n${output}")
endif()
if(signing)
  sign(${OUTPUT})
else()
  message(STATUS "No code-signing certificate given (M50_SIGNING_CERTIFICATE): the installer and its programs are unsigned")
endif()
file(SIZE ${OUTPUT} installer_size)
message(STATUS "Windows installer: ${OUTPUT} (${installer_size} bytes; installs ${size_kb} KiB)")
