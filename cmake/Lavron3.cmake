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
