# Shared by the install tests: installing the build, running a program with a deadline, and
# failing with everything it printed.

# Installs the build (BUILD) into `prefix`, emptied first.
function(install_build prefix)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${prefix} failed (${result}):\n${out}")
  endif()
endfunction()

# Runs a command with `timeout` seconds in `dir`, without $JHOST_PLUGIN_PATH (so that only the
# program's own folders count); fails unless it exits 0. Its stdout and stderr go to `out_var`.
function(run_ok out_var dir timeout)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=JHOST_PLUGIN_PATH ${ARGN}
    WORKING_DIRECTORY ${dir} TIMEOUT ${timeout}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} (in ${dir}) failed (${result}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The module classes a `jhost classes` listing names (its lines that start with a name).
function(listed_classes out_var listing)
  string(REGEX MATCHALL "(^|\n)J[A-Za-z0-9]+" names "${listing}")
  list(TRANSFORM names STRIP)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()
