# Runs the program in an end-to-end case folder twice, with "--threads 1" and with
# "--threads 3" (THREADS, when given) put before the case's own arguments, and requires the same standard output
# (elapsed-time number masked) and the same exit status from both.
if(NOT PROGRAM OR NOT CASE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "PROGRAM, CASE_DIR and WORK_DIR must be set")
endif()

# ARGS, when given, replaces the case's args file (a list, e.g. "-g;sample.mldose.gz").
set(arguments "")
if(DEFINED ARGS)
  set(arguments ${ARGS})
elseif(EXISTS ${CASE_DIR}/args)
  file(STRINGS ${CASE_DIR}/args arguments)
endif()

file(MAKE_DIRECTORY ${WORK_DIR})
# The case's files and those it takes from a shared study, linked into WORK_DIR/run.
set(run_dir ${WORK_DIR}/run)
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/support/e2e-inputs.sh ${CASE_DIR}
                        ${run_dir}
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the inputs of ${CASE_DIR} cannot be put together")
endif()
if(NOT THREADS)
  set(THREADS 3)
endif()
foreach(threads 1 ${THREADS})
  execute_process(COMMAND ${PROGRAM} --threads ${threads} ${arguments}
                  WORKING_DIRECTORY ${run_dir}
                  INPUT_FILE /dev/null
                  OUTPUT_FILE ${WORK_DIR}/threads${threads}.out
                  ERROR_FILE ${WORK_DIR}/threads${threads}.err
                  RESULT_VARIABLE rc${threads}
                  TIMEOUT 280)
  file(READ ${WORK_DIR}/threads${threads}.out text)
  string(REGEX REPLACE "Analysis took -?[0-9]+ seconds" "Analysis took # seconds" text "${text}")
  file(WRITE ${WORK_DIR}/threads${threads}.masked "${text}")
endforeach()

set(failed FALSE)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/threads1.masked ${WORK_DIR}/threads${THREADS}.masked
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND git diff --no-index --text ${WORK_DIR}/threads1.masked ${WORK_DIR}/threads${THREADS}.masked)
  set(failed TRUE)
endif()
if(NOT "${rc1}" STREQUAL "${rc${THREADS}}")
  message("exit status ${rc1} with one thread, ${rc${THREADS}} with ${THREADS}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "end-to-end case ${CASE_DIR} differs between one and ${THREADS} threads")
endif()
