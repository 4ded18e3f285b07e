# Installs the build tree BUILD_DIR under the prefix PREFIX (emptied first) and checks that the
# program is in PREFIX/bin and every manual page of man/ (PAGE.1, or PAGE.1 configured from
# PAGE.1.in) in PREFIX/share/man/man1.
if(NOT BUILD_DIR OR NOT PREFIX OR NOT SOURCE_DIR)
  message(FATAL_ERROR "BUILD_DIR, PREFIX and SOURCE_DIR must be set")
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with status ${rc}")
endif()
file(GLOB pages RELATIVE ${SOURCE_DIR}/man ${SOURCE_DIR}/man/*.1.in ${SOURCE_DIR}/man/*.1)
set(expected bin/tarnwick)
foreach(page ${pages})
  string(REGEX REPLACE "[.]in$" "" page ${page})
  list(APPEND expected share/man/man1/${page})
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
message("installed: ${expected}")
