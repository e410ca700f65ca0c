# Runs the built jhost for one case and checks its exit code and output.
#   cmake -DJHOST=<program> -DPLUGINS=<plug-in folder> -DCASE=<case> [-DEMULATOR=<runner>] -P RunJhost.cmake

function(expect_match what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not match '${pattern}':\n${text}")
  endif()
endfunction()

if(CASE STREQUAL "classes")
  execute_process(COMMAND ${EMULATOR} ${JHOST} classes --plugins ${PLUGINS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "jhost classes exited with ${rc}:\n${err}")
  endif()
  expect_match("classes" "${out}" "JTimerObj\n  in +0  enable +integer\n  out +0  tick +integer\n  property  period = 100  \\(1 to 60000\\)")
  expect_match("classes" "${out}" "JToggleObj\n  in +0  toggle +integer\n  out +0  value +integer\n  property  value = 1 ")
  expect_match("classes" "${out}" "JPrinterObj\n  in +0  int-0 +integer\n  in +1  bytes-0 +bytes\n")
  expect_match("classes" "${out}" "JReplayerObj\n  out +0  data +bytes\n  property  file = \"\"")
elseif(CASE STREQUAL "helpers")
  # Run from the repository root, as a user does.
  execute_process(COMMAND ${EMULATOR} ${JHOST} run examples/helpers.json --for 1 --plugins ${PLUGINS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "jhost run exited with ${rc}:\n${err}")
  endif()
  # The toggle's value is shown at startup, the ticks count from 1 in order, and every tick
  # flips the toggle.
  expect_match("stdout" "${out}" "^show int-1 7\nshow int-0 1\nshow int-1 0\nshow int-0 2\nshow int-1 7\n")
  expect_match("stderr" "${err}" "jhost: [0-9]+ deliveries in 1\\.[0-9] s")
elseif(CASE STREQUAL "pipe")
  # `jhost run ... | head`: once head has ended, the run stops on its own, says so and exits 0,
  # instead of dying of SIGPIPE without a word or running on. No --for: only that stop ends it
  # before the timeout.
  execute_process(COMMAND ${JHOST} run examples/helpers.json --plugins ${PLUGINS}
    COMMAND head -n 2
    RESULTS_VARIABLE rcs OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rcs STREQUAL "0;0")
    message(FATAL_ERROR "jhost | head exited with ${rcs}:\n${err}")
  endif()
  expect_match("stdout" "${out}" "^show int-1 7\nshow int-0 1\n$")
  expect_match("stderr" "${err}" "jhost: [0-9]+ deliveries in [0-9.]+ s, 3 modules, stopped by the output closing\n$")
else()
  message(FATAL_ERROR "unknown case '${CASE}'")
endif()
