# Runs the program in an end-to-end case folder and compares its whole standard output and
# exit status with the case's expected.out and expected.rc (0 when absent), and its standard
# error with expected.err when the case has one. The number of the elapsed-time line is masked
# on both sides. Arguments come from the file "args", one per line.
if(NOT PROGRAM OR NOT CASE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "PROGRAM, CASE_DIR and WORK_DIR must be set")
endif()

set(arguments "")
if(EXISTS ${CASE_DIR}/args)
  file(STRINGS ${CASE_DIR}/args arguments)
endif()

set(expected_rc 0)
if(EXISTS ${CASE_DIR}/expected.rc)
  file(STRINGS ${CASE_DIR}/expected.rc expected_rc LIMIT_COUNT 1)
  string(STRIP "${expected_rc}" expected_rc)
endif()

file(MAKE_DIRECTORY ${WORK_DIR})
set(actual_file ${WORK_DIR}/actual.out)
execute_process(COMMAND ${PROGRAM} ${arguments}
                WORKING_DIRECTORY ${CASE_DIR}
                INPUT_FILE /dev/null
                OUTPUT_FILE ${actual_file}
                ERROR_FILE ${WORK_DIR}/stderr.txt
                RESULT_VARIABLE rc
                TIMEOUT 280)

function(mask_elapsed in out)
  file(READ ${in} text)
  string(REGEX REPLACE "Analysis took -?[0-9]+ seconds" "Analysis took # seconds" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()

mask_elapsed(${actual_file} ${WORK_DIR}/actual.masked)
mask_elapsed(${CASE_DIR}/expected.out ${WORK_DIR}/expected.masked)

set(failed FALSE)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected.masked ${WORK_DIR}/actual.masked
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND git diff --no-index --text ${WORK_DIR}/expected.masked ${WORK_DIR}/actual.masked)
  set(failed TRUE)
endif()
if(EXISTS ${CASE_DIR}/expected.err)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CASE_DIR}/expected.err ${WORK_DIR}/stderr.txt
                  RESULT_VARIABLE err_differ)
  if(NOT err_differ EQUAL 0)
    execute_process(COMMAND git diff --no-index --text ${CASE_DIR}/expected.err ${WORK_DIR}/stderr.txt)
    set(failed TRUE)
  endif()
endif()
if(NOT "${rc}" STREQUAL "${expected_rc}")
  file(READ ${WORK_DIR}/stderr.txt err)
  message("exit status ${rc}, expected ${expected_rc}\n${err}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "end-to-end case ${CASE_DIR} failed")
endif()
