# Runs the program in an end-to-end case folder and compares its whole standard output and
# exit status with the case's expected.out and expected.rc (0 when absent), and its standard
# error with expected.err when the case has one. The number of the elapsed-time line is
# masked on both sides. Arguments come from the file "args", one per line. Input files the
# case shares with others come from tests/e2e/studies/ (see tests/support/e2e-inputs.sh).
#
# A case with a file "fifo" feeds one input through a named pipe: the file's first line names
# a file of the case folder, which is written into a FIFO made in the work folder, and every
# "@FIFO@" in the arguments stands for the FIFO's path. In what the program prints the path
# reads "@FIFO@" again, so the expected files do not depend on where the tests run.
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
# The run takes place in WORK_DIR/run, which links the case's files and those it takes from a
# shared study (its file "study").
set(run_dir ${WORK_DIR}/run)
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/support/e2e-inputs.sh ${CASE_DIR}
                        ${run_dir}
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the inputs of ${CASE_DIR} cannot be put together")
endif()
set(actual_file ${WORK_DIR}/actual.out)
set(error_file ${WORK_DIR}/stderr.txt)

set(command ${PROGRAM} ${arguments})
set(fifo "")
if(EXISTS ${CASE_DIR}/fifo)
  file(STRINGS ${CASE_DIR}/fifo fifo_source LIMIT_COUNT 1)
  string(STRIP "${fifo_source}" fifo_source)
  set(fifo ${WORK_DIR}/fifo)
  set(command bash ${CMAKE_CURRENT_LIST_DIR}/../tests/support/with-fifo.sh ${fifo} ${fifo_source}
              ${PROGRAM} ${arguments})
endif()

execute_process(COMMAND ${command}
                WORKING_DIRECTORY ${run_dir}
                INPUT_FILE /dev/null
                OUTPUT_FILE ${actual_file}
                ERROR_FILE ${error_file}
                RESULT_VARIABLE rc
                TIMEOUT 280)

function(mask_elapsed in out)
  file(READ ${in} text)
  string(REGEX REPLACE "Analysis took -?[0-9]+ seconds" "Analysis took # seconds" text "${text}")
  if(fifo)
    string(REPLACE "${fifo}" "@FIFO@" text "${text}")
  endif()
  file(WRITE ${out} "${text}")
endfunction()

set(failed FALSE)
function(compare what expected actual)
  mask_elapsed(${expected} ${WORK_DIR}/expected.masked)
  mask_elapsed(${actual} ${WORK_DIR}/actual.masked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected.masked
                          ${WORK_DIR}/actual.masked
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message("${what} differs from ${expected}:")
    execute_process(COMMAND git diff --no-index --text ${WORK_DIR}/expected.masked
                            ${WORK_DIR}/actual.masked)
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

compare("standard output" ${CASE_DIR}/expected.out ${actual_file})
if(EXISTS ${CASE_DIR}/expected.err)
  compare("standard error" ${CASE_DIR}/expected.err ${error_file})
endif()
if(NOT "${rc}" STREQUAL "${expected_rc}")
  file(READ ${error_file} err)
  message("exit status ${rc}, expected ${expected_rc}\n${err}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "end-to-end case ${CASE_DIR} failed")
endif()
