# Runs the help generator (a Windows program) under Wine in a prefix of its
# own, then stops that prefix's wineserver so that nothing outlives the build.
# Wine's messages (the prefix being created on the first run) are shown only
# when the generator fails.
#   cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -DPROGRAM=... -DOUTPUT=... -P run-under-wine.cmake
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")   # no Mono or Gecko prompts
execute_process(COMMAND ${WINE} ${PROGRAM} .
  WORKING_DIRECTORY ${OUTPUT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(WINESERVER)
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the help generator failed under Wine (${result}):\n${output}")
endif()
