# Build helpers shared by every folder.

function(m50_apply_sanitizers)
  if(M50_FUZZ)
    # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(M50_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  elseif(M50_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT M50_SANITIZE STREQUAL "")
    message(FATAL_ERROR "M50_SANITIZE must be empty, address or thread")
  endif()
endfunction()

# m50_add_qtest(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s]
#               [NOT_ON_WINDOWS reason])
# A QtTest executable registered with CTest; widgets render offscreen. A test
# that cannot run on Windows names why: the Windows build does not build it
# and lists it under the label not_on_windows, its command saying the reason.
function(m50_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT;NOT_ON_WINDOWS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(M50_FUZZ)
    return()
  endif()
  if(M50_WINDOWS AND T_NOT_ON_WINDOWS)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "not on Windows: ${T_NOT_ON_WINDOWS}")
    set_tests_properties(${name} PROPERTIES LABELS not_on_windows)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt5::Test)
  if(M50_WINDOWS)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-qtest.sh ${M50_WINE_PREFIX} ${M50_WINE_DLL_PATH}
                                  $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threads_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
endfunction()

# m50_add_fuzz(NAME SOURCES a.cpp ... LIBS lib ... [CORPUS dir] [SECONDS n])
# A libFuzzer target, built only in the fuzz build. CTest runs it for a short,
# bounded time; a longer run is `<target> -max_total_time=600 corpus/`.
function(m50_add_fuzz name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT M50_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds "")
  if(F_CORPUS)
    set(seeds ${F_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1"
    TIMEOUT 300 LABELS fuzz)
  add_dependencies(fuzz_all ${name})
endfunction()

# m50_mark_build_tree(): marks this folder's programs as run from the build:
# the marker beside them names the source tree's simulator and this build
# (read by dfu/buildtree). The install rules never ship it.
function(m50_mark_build_tree)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/veltrin-build-tree
    "${M50_SIMULATOR_DIRECTORY}\n${M50_SIMULATOR_BUILD_DIRECTORY}\n")
endfunction()

# m50_platform_sources(TARGET name ...): for each NAME, the header NAME.h and
# this system's implementation of it, NAME_windows.cpp or NAME_linux.cpp.
# System-specific code lives in those files, never in #ifdefs in the logic.
function(m50_platform_sources target)
  if(M50_WINDOWS)
    set(system windows)
  else()
    set(system linux)
  endif()
  foreach(name ${ARGN})
    target_sources(${target} PRIVATE ${name}.h ${name}_${system}.cpp)
  endforeach()
endfunction()
