# lavron3_add_test(<name> SOURCES a.cpp [b.cpp ...] LIBS lib [lib ...])
# One Qt Test executable, registered with CTest. Widget tests run under the
# offscreen platform, so no display is needed.
function(lavron3_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # A static Qt links only the default platform plugin; the tests also need
  # the offscreen one.
  if(WIN32 AND TARGET Qt6::QOffscreenIntegrationPlugin)
    qt_import_plugins(${name} INCLUDE Qt6::QOffscreenIntegrationPlugin)
  endif()
  lavron3_register_test(${name} ${name} "" "${T_TIMEOUT}" "${T_LABELS}")
endfunction()

# lavron3_add_test_run(<name> EXE <test target> ARGS <argument> [TIMEOUT s] [LABELS ...])
# One more run of a test executable made by lavron3_add_test, with one
# argument of its own (the suite reads it before Qt Test's).
function(lavron3_add_test_run name)
  cmake_parse_arguments(T "" "EXE;ARGS;TIMEOUT" "LABELS" ${ARGN})
  lavron3_register_test(${name} ${T_EXE} "${T_ARGS}" "${T_TIMEOUT}" "${T_LABELS}")
endfunction()

# The ctest entry of one run: under Wine when cross-built, in the offscreen
# platform, bounded in time.
function(lavron3_register_test name exe arg timeout labels)
  if(NOT timeout)
    set(timeout 120)
  endif()
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine: through cmake/WineTest.cmake, which logs to a file and
    # prints it, and stops the suite 10 s before ctest's time-out.
    math(EXPR wine_timeout "${timeout} - 10")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DEXE=$<TARGET_FILE:${exe}>" "-DARG=${arg}"
      "-DLOG=${CMAKE_CURRENT_BINARY_DIR}/${name}.log" -DTIMEOUT=${wine_timeout}
      -P ${PROJECT_SOURCE_DIR}/cmake/WineTest.cmake)
  else()
    add_test(NAME ${name} COMMAND ${exe} ${arg})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT ${timeout}
    LABELS "${labels}")
endfunction()

# lavron3_include_root(<target> <folder>)
# The target's headers are reached as "<folder>/X.h" through an include
# root of their own that holds that folder alone (a link to it), and the
# target exports only that root: a library sees the headers of the
# libraries it links and no others, so a lower layer cannot include a
# higher one's header even by mistake. A folder may hold several targets.
function(lavron3_include_root target folder)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${folder}")
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# On Windows: the icon and the version information of a program, in Russian
# (packaging/windows/lavron3.rc.in); elsewhere nothing.
function(lavron3_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(LAVRON3_ICO ${PROJECT_SOURCE_DIR}/packaging/windows/lavron3.ico)
  set(LAVRON3_EXE ${target})
  set(LAVRON3_EXE_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/lavron3.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
