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
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine: through cmake/WineTest.cmake, which logs to a file and
    # prints it, and stops the suite 10 s before ctest's time-out.
    math(EXPR wine_timeout "${T_TIMEOUT} - 10")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DEXE=$<TARGET_FILE:${name}>"
      "-DLOG=${CMAKE_CURRENT_BINARY_DIR}/${name}.log" -DTIMEOUT=${wine_timeout}
      -P ${PROJECT_SOURCE_DIR}/cmake/WineTest.cmake)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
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
