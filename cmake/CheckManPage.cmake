# Checks a manual page: "groff -man -ww -z PAGE" (every warning on, no output) must succeed
# and print nothing. Prints SKIPPED when groff is not installed.
if(NOT PAGE)
  message(FATAL_ERROR "PAGE must be set")
endif()
if(NOT GROFF OR NOT EXISTS "${GROFF}")
  unset(GROFF)
  unset(GROFF CACHE)
  find_program(GROFF groff)
endif()
if(NOT GROFF)
  message("SKIPPED: groff (Debian package groff) is not installed")
  return()
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (status ${rc}):\n${out}${err}")
endif()
