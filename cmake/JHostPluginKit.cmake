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
#   TESTS make the GoogleTest program NAME_tests, which links the plug-in's objects
#   (NAME_objects: the plug-in itself exports nothing but its contract version) and TEST_LIBS; it
#   is built when the project's tests are (include(CTest) before, BUILD_TESTING on). With them comes
#   the test NAME.contract: jhost's installed contract test over the project's plug-ins folder.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/JHostPluginLibrary.cmake)

set(JHOST_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR}/plugins)

function(jhost_add_plugin name)
  jhost_parse_plugin_arguments(${name} ${ARGN})
  jhost_plugin_library(${name} CONTRACT jhost::contract OUTPUT_DIRECTORY ${JHOST_PLUGIN_BUILD_DIR}
    SOURCES ${P_SOURCES} LIBS ${P_LIBS})
  install(TARGETS ${name}
    LIBRARY DESTINATION ${JHOST_PLUGIN_INSTALL_DIR}
    RUNTIME DESTINATION ${JHOST_PLUGIN_INSTALL_DIR})

  if(P_TESTS AND BUILD_TESTING)
    if(NOT TARGET GTest::gtest_main)
      find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
    add_executable(${name}_tests ${P_TESTS})
    target_link_libraries(${name}_tests PRIVATE ${name}_objects ${P_TEST_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    # The contract every class of jhost's own passes (clone, persistence, properties, ports,
    # links, face, startup, close), run over this project's plug-ins.
    if(TARGET jhost::contract_test)
      add_test(NAME ${name}.contract COMMAND jhost::contract_test)
      set_tests_properties(${name}.contract PROPERTIES TIMEOUT 120
        ENVIRONMENT "JHOST_CONTRACT_PLUGINS=${JHOST_PLUGIN_BUILD_DIR}")
    endif()
  endif()
endfunction()
