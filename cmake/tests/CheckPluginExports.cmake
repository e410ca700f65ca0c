# Fails unless the plug-in's one exported symbol is its contract version entry
# (host/module/JContractVersion.h): its classes, its helpers' (a paced worker compiled into two
# plug-ins) and the standard library's template instances stay its own.
#   cmake -DPLUGIN=<file> [-DOBJDUMP=<objdump for a Windows DLL>] -P CheckPluginExports.cmake
set(entry jhostContractVersion)
if(OBJDUMP)
  # A DLL's exports are its export table; objdump -p lists each name as "[ n] name" below the
  # heading of its name table.
  execute_process(COMMAND ${OBJDUMP} -p ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${PLUGIN}")
  endif()
  set(names "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" heading)
  if(NOT heading EQUAL -1)
    string(SUBSTRING "${dump}" ${heading} -1 table)
    string(REGEX MATCHALL "\n[ \t]*\\[[ 0-9]+\\] [^\n]+" rows "${table}")
    foreach(row ${rows})
      string(REGEX REPLACE "^\n[ \t]*\\[[ 0-9]+\\] " "" name "${row}")
      list(APPEND names "${name}")
    endforeach()
  endif()
else()
  execute_process(COMMAND nm -D --defined-only ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
  endif()
  # Each line: address, kind, name.
  string(REGEX MATCHALL "[^\n]+" rows "${dump}")
  set(names "")
  foreach(row ${rows})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
endif()
if(NOT names STREQUAL entry)
  string(REPLACE ";" "\n  " shown "${names}")
  message(FATAL_ERROR "${PLUGIN} must export ${entry} alone; it exports:\n  ${shown}")
endif()
