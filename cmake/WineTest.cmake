# cmake -DEMULATOR=<wine> -DEXE=<test.exe> [-DARG=<argument>] -DLOG=<file> -DTIMEOUT=<s> -P WineTest.cmake
# Runs one Qt Test executable of the Windows build under Wine for ctest.
#  - Qt Test's output does not reach a pipe from a Wine process, so the suite
#    writes it to a file (-o file,txt), printed here afterwards.
#  - Wine keeps the Unix QT_* variables from Windows processes; it passes
#    WINEQT_<name> on as QT_<name>, so the test's QT_QPA_PLATFORM goes so.
#  - The suite is stopped a little before ctest's own time-out, so that what
#    it logged up to then (the test function it hung in) is still printed.
foreach(var QT_QPA_PLATFORM QT_LOGGING_RULES)
  if(DEFINED ENV{${var}})
    set(ENV{WINE${var}} "$ENV{${var}}")
  endif()
endforeach()
file(REMOVE "${LOG}")
execute_process(
  COMMAND ${EMULATOR} ${EXE} ${ARG} -o ${LOG},txt
  RESULT_VARIABLE rc
  TIMEOUT ${TIMEOUT})
if(EXISTS "${LOG}")
  file(READ "${LOG}" text)
  message("${text}")
else()
  message("(the suite wrote no log to ${LOG})")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} under Wine: ${rc}")
endif()
