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
#
# Its sources compile once, into the object library NAME_objects: the plug-in is made of them,
# and its tests (and benchmarks) link them directly, since the plug-in exports nothing to link
# against. Everything is built hidden, and the plug-in exports its contract version entry alone
# (JRegistrar.h): on Linux a version script keeps even the standard library's template instances
# out of its dynamic table, on Windows that entry is the DLL's one dllexport. So two plug-ins
# never bind each other's names, nor the host theirs, and the calls within one bind directly.
function(jhost_plugin_library name)
  cmake_parse_arguments(L "" "CONTRACT;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  target_link_libraries(${name}_objects PUBLIC ${L_CONTRACT} ${L_LIBS})
  target_include_directories(${name}_objects PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name}_objects PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PUBLIC ${L_CONTRACT})
  if(L_LIBS)
    target_link_libraries(${name} PRIVATE ${L_LIBS})
  endif()
  if(NOT WIN32 AND NOT APPLE)
    set(exports ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/JHostPluginExports.map)
    target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${L_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${L_OUTPUT_DIRECTORY})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib")
  endif()
endfunction()

# jhost_plugin_code(TARGET)
# Marks a static library that is compiled into plug-ins (a helper several plug-ins share) with
# the plug-ins' own rule: position-independent, every symbol hidden. Each plug-in then holds its
# own copy, which no other plug-in and not the host can bind to.
function(jhost_plugin_code target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
