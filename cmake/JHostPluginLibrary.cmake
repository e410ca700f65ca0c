# What every plug-in is, whether declared in jhost's tree (JHost.cmake) or outside it
# (JHostPluginKit.cmake, installed with the kit): the checks of jhost_add_plugin's arguments and
# the shared library itself. Both jhost_add_plugin functions call these, so the two cannot drift.
include_guard(GLOBAL)

# jhost_parse_plugin_arguments(NAME ARGS...): sets P_SOURCES, P_LIBS, P_TESTS and P_TEST_LIBS in
# the caller's scope, or stops with the form of the call.
macro(jhost_parse_plugin_arguments name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;TESTS;TEST_LIBS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS OR NOT P_SOURCES)
    message(FATAL_ERROR "jhost_add_plugin(${name} SOURCES ... [LIBS ...] [TESTS ... [TEST_LIBS ...]]): "
      "list the sources after SOURCES (unexpected: ${P_UNPARSED_ARGUMENTS})")
  endif()
endmacro()

# jhost_plugin_library(NAME CONTRACT target OUTPUT_DIRECTORY dir SOURCES... [LIBS...])
# A shared library that registers its class from static initialisation, compiled against the
# contract target alone (plus its own LIBS: a runtime or platform header is out of its reach),
# written to OUTPUT_DIRECTORY as libNAME.so on Linux and NAME.dll on Windows (a DLL is a runtime
# file there, hence both folders).
function(jhost_plugin_library name)
  cmake_parse_arguments(L "" "CONTRACT;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_CONTRACT})
  if(L_LIBS)
    target_link_libraries(${name} PRIVATE ${L_LIBS})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # Nothing replaces a plug-in's own functions from outside, so its calls to them bind within it:
  # inlined where small, called directly otherwise, not through the symbol table (a tracker
  # record crosses eight of them).
  target_compile_options(${name} PRIVATE
    $<$<AND:$<NOT:$<PLATFORM_ID:Windows>>,$<CXX_COMPILER_ID:GNU,Clang>>:-fno-semantic-interposition>)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${L_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${L_OUTPUT_DIRECTORY})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib")
  endif()
endfunction()
