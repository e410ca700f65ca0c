# Fails when the plug-in defines any dynamic symbol: the host must find its class only through
# the registration its static initialisation makes.
#   cmake -DPLUGIN=<file> [-DOBJDUMP=<objdump for a Windows DLL>] -P CheckNoExports.cmake
if(OBJDUMP)
  # A DLL's exports are its export table; objdump -p lists each name as "[ n] name" below the
  # heading of its name table, which a DLL without exports may leave out.
  execute_process(COMMAND ${OBJDUMP} -p ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${PLUGIN}")
  endif()
  set(symbols "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" heading)
  if(NOT heading EQUAL -1)
    string(SUBSTRING "${dump}" ${heading} -1 table)
    string(REGEX MATCHALL "\n[ \t]*\\[[ 0-9]+\\] [^\n]+" symbols "${table}")
    string(REPLACE ";" "" symbols "${symbols}")
  endif()
else()
  execute_process(COMMAND nm -D --defined-only ${PLUGIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
  endif()
endif()
string(STRIP "${symbols}" symbols)
if(NOT symbols STREQUAL "")
  message(FATAL_ERROR "${PLUGIN} exports symbols:\n${symbols}")
endif()
