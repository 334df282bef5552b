# Speaks the example prompts into OUT (OUT/en, OUT/zh) with tools/make-prompts
# for the script tests that play them. Without espeak-ng or sox there is
# nothing to speak with: the tests that need the prompts are then skipped.
if(EXISTS ${OUT}/en/menu.WAV)
  return()
endif()
find_program(ESPEAK espeak-ng)
find_program(SOX sox)
if(NOT ESPEAK OR NOT SOX)
  message(STATUS "SKIPPED: espeak-ng or sox is missing, so the example prompts cannot be made (scripts/install-deps installs both)")
  return()
endif()
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "tools/make-prompts failed: ${err}")
endif()
