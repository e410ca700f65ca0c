# jhost_add_plugin for projects outside jhost's tree; jhostConfig.cmake includes it. It takes the
# same arguments as the function jhost's own plug-ins are declared with, so a plug-in folder
# moves into or out of the tree unchanged.
#
# jhost_add_plugin(NAME SOURCES sources... [LIBS libs...] [TESTS sources... [TEST_LIBS libs...]])
#   A plug-in is a shared library that registers its class from static initialisation. It
#   compiles against jhost::contract (plus its own LIBS) and is written to the project's
#   plugins/ folder (${JHOST_PLUGIN_BUILD_DIR}), from where `jhost run|classes --plugins DIR`
#   loads it: libNAME.so on Linux. `cmake --install` puts it in ${JHOST_PLUGIN_INSTALL_DIR} below
#   the project's install prefix; installed under jhost's own prefix, jhost loads it by itself.
#   TESTS make the GoogleTest program NAME_tests, which links the plug-in and TEST_LIBS; it is
#   built when the project's tests are (include(CTest) before, BUILD_TESTING on).
include_guard(GLOBAL)

set(JHOST_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR}/plugins)

function(jhost_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;TESTS;TEST_LIBS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS OR NOT P_SOURCES)
    message(FATAL_ERROR "jhost_add_plugin(${name} SOURCES ... [LIBS ...] [TESTS ... [TEST_LIBS ...]]): "
      "list the sources after SOURCES (unexpected: ${P_UNPARSED_ARGUMENTS})")
  endif()
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PUBLIC jhost::contract)
  if(P_LIBS)
    target_link_libraries(${name} PRIVATE ${P_LIBS})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${JHOST_PLUGIN_BUILD_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${JHOST_PLUGIN_BUILD_DIR})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib")
  endif()
  install(TARGETS ${name}
    LIBRARY DESTINATION ${JHOST_PLUGIN_INSTALL_DIR}
    RUNTIME DESTINATION ${JHOST_PLUGIN_INSTALL_DIR})

  if(P_TESTS AND BUILD_TESTING)
    if(NOT TARGET GTest::gtest_main)
      find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
    add_executable(${name}_tests ${P_TESTS})
    target_link_libraries(${name}_tests PRIVATE ${name} ${P_LIBS} ${P_TEST_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
