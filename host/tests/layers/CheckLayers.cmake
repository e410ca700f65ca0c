# Compiles each probe with the include folders a plug-in gets (INCLUDES, '|'-separated) and
# checks the outcome: ContractOnly.cpp compiles; each Reaches*.cpp fails, and fails because the
# header it names is out of reach, not for another reason.
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${include_dirs})
  list(APPEND flags "-I${dir}")
endforeach()

function(compile probe result_var output_var)
  execute_process(COMMAND ${CXX} ${flags} ${PROBES}/${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

set(problems "")
compile(ContractOnly.cpp result output)
if(NOT result EQUAL 0)
  string(APPEND problems "a contract-only plug-in does not compile:\n${output}\n")
endif()

foreach(case "ReachesRuntime.cpp|Runtime.h" "ReachesPlatform.cpp|platform/SystemPlatform.h")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 probe)
  list(GET case 1 header)
  compile(${probe} result output)
  if(result EQUAL 0)
    string(APPEND problems "${probe} compiles: a plug-in reaches ${header}\n")
  elseif(NOT output MATCHES "${header}.*(No such file|not found)")
    string(APPEND problems "${probe} fails for another reason than ${header} being out of reach:\n${output}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
