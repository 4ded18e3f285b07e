# Runs the program on an end-to-end case with some of its input files fed through FIFOs, and
# compares its whole standard output and exit status with the case's own expected.out and
# expected.rc: an input that arrives through a FIFO must give what the file gives.
#
#   cmake -DPROGRAM=<program> -DCASE_DIR=<e2e case> -DWORK_DIR=<scratch folder>
#         -DFIFO=<file;file...> [-DGZIP=<file;file...>] -P RunThroughFifo.cmake
#
# The run takes place in WORK_DIR/run, where each file named in FIFO is a FIFO into which a
# writer in the background copies the case's file (compressed by gzip on the way when it is
# also named in GZIP), and every other file of the case (or of its shared study) is a
# symbolic link to it; the
# arguments come from the case's "args" file, so the program sees the same names. Prints
# SKIPPED when FIFOs cannot be made here.
cmake_minimum_required(VERSION 3.20)
if(NOT PROGRAM OR NOT CASE_DIR OR NOT WORK_DIR OR NOT FIFO)
  message(FATAL_ERROR "PROGRAM, CASE_DIR, WORK_DIR and FIFO must be set")
endif()

# The case's files and those it takes from a shared study, as links in WORK_DIR/inputs.
set(inputs ${WORK_DIR}/inputs)
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../support/e2e-inputs.sh ${CASE_DIR}
                        ${inputs}
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the inputs of ${CASE_DIR} cannot be put together")
endif()

set(run_dir ${WORK_DIR}/run)
file(REMOVE_RECURSE ${run_dir})
file(MAKE_DIRECTORY ${run_dir})

file(GLOB case_files RELATIVE ${inputs} ${inputs}/*)
foreach(name ${case_files})
  if(NOT name IN_LIST FIFO)
    file(CREATE_LINK ${inputs}/${name} ${run_dir}/${name} SYMBOLIC)
  endif()
endforeach()

foreach(name ${FIFO})
  if(NOT EXISTS ${inputs}/${name})
    message(FATAL_ERROR "${CASE_DIR} has no file ${name}")
  endif()
  execute_process(COMMAND mkfifo ${run_dir}/${name} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message("SKIPPED: cannot make a FIFO here (mkfifo: ${made})")
    return()
  endif()
  set(writer "cat")
  if(name IN_LIST GZIP)
    set(writer "gzip -c")
  endif()
  # The writer waits in the background until the program opens the FIFO. Its output goes to
  # files, so that nothing holds the test's own output open while it waits.
  execute_process(COMMAND sh -c "${writer} \"$1\" > \"$2\" &" sh ${inputs}/${name} ${run_dir}/${name}
                  INPUT_FILE /dev/null
                  OUTPUT_FILE ${WORK_DIR}/writer.out
                  ERROR_FILE ${WORK_DIR}/writer.err)
endforeach()

set(arguments "")
if(EXISTS ${CASE_DIR}/args)
  file(STRINGS ${CASE_DIR}/args arguments)
endif()
set(expected_rc 0)
if(EXISTS ${CASE_DIR}/expected.rc)
  file(STRINGS ${CASE_DIR}/expected.rc expected_rc LIMIT_COUNT 1)
  string(STRIP "${expected_rc}" expected_rc)
endif()

set(actual_file ${WORK_DIR}/actual.out)
execute_process(COMMAND ${PROGRAM} ${arguments}
                WORKING_DIRECTORY ${run_dir}
                INPUT_FILE /dev/null
                OUTPUT_FILE ${actual_file}
                ERROR_FILE ${WORK_DIR}/stderr.txt
                RESULT_VARIABLE rc
                TIMEOUT 120)

# A writer whose FIFO the program never opened is still waiting: opening the FIFO for reading
# and writing lets it go on, and closing it again ends the writer on a broken pipe.
foreach(name ${FIFO})
  execute_process(COMMAND sh -c "exec 3<> \"$1\"" sh ${run_dir}/${name})
endforeach()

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
if(NOT "${rc}" STREQUAL "${expected_rc}")
  file(READ ${WORK_DIR}/stderr.txt err)
  message("exit status ${rc}, expected ${expected_rc}\n${err}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "${CASE_DIR} with ${FIFO} through FIFOs failed")
endif()
