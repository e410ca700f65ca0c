# Fails when the plug-in defines any dynamic symbol: the host must find its class only through
# the registration its static initialisation makes.
execute_process(COMMAND nm -D --defined-only ${PLUGIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(STRIP "${symbols}" symbols)
if(NOT symbols STREQUAL "")
  message(FATAL_ERROR "${PLUGIN} exports symbols:\n${symbols}")
endif()
