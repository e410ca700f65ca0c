# Helpers shared by every folder of the project.
include(${CMAKE_CURRENT_LIST_DIR}/JHostPluginLibrary.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/JHostTestListing.cmake)

# jhost_plugins: building it builds every plug-in of the build, wherever it is declared.
add_custom_target(jhost_plugins)

# jhost_add_plugin(NAME SOURCES sources... [LIBS libs...] [TESTS sources... [TEST_LIBS libs...]])
# A plug-in (see jhost_plugin_library) compiled against jhost_contract and written to the build's
# plugins/ folder, where jhost finds it.
# TESTS make the test program NAME_tests, which links the plug-in's objects (NAME_objects), the
# runtime and TEST_LIBS.
function(jhost_add_plugin name)
  jhost_parse_plugin_arguments(${name} ${ARGN})
  jhost_plugin_library(${name} CONTRACT jhost_contract OUTPUT_DIRECTORY ${JHOST_PLUGIN_DIR}
    SOURCES ${P_SOURCES} LIBS ${P_LIBS})
  add_dependencies(jhost_plugins ${name})
  if(P_TESTS AND JHOST_BUILD_TESTS)
    jhost_add_test(${name}_tests ${P_TESTS} LIBS ${name}_objects ${P_TEST_LIBS})
  endif()
  if(JHOST_BUILD_TESTS)
    # A DLL keeps its exports in a table that nm does not show; objdump of its own toolchain
    # reads it.
    set(export_reader "")
    if(WIN32)
      set(export_reader "-DOBJDUMP=${CMAKE_OBJDUMP}")
    endif()
    add_test(NAME ${name}.exports_its_contract_version_alone
      COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${name}> ${export_reader}
              -P ${PROJECT_SOURCE_DIR}/cmake/tests/CheckPluginExports.cmake)
  endif()
endfunction()

# jhost_add_test(NAME SOURCES... [LIBS libs...])
# A GoogleTest executable registered with CTest; each test case becomes one CTest test.
function(jhost_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} jhost_testing GTest::gmock GTest::gtest_main Threads::Threads)
  # Listing a program's tests starts it once; under an emulator (wine) on a busy machine that
  # can take far longer than natively.
  set(discovery_timeout 60)
  if(CMAKE_CROSSCOMPILING)
    set(discovery_timeout 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES TIMEOUT 120 ENVIRONMENT "JHOST_PLUGIN_PATH=${JHOST_TEST_PLUGIN_PATH}")
endfunction()

# jhost_add_subfolders()
# Adds every subfolder of the current folder that has a CMakeLists.txt: each is one program,
# plug-in or target of its own, so adding one needs no edit here. Nothing depends on their order
# (the plug-ins are gathered by the jhost_plugins target).
function(jhost_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# jhost_add_namespace_probe(NAME HEADERS headers... LIBS libs...)
# The host's own classes (runtime, OS layer, programs) live in namespace jhost, and none in the
# global namespace, where a plug-in's class of the same name would meet them. NAME is an object
# library, built with everything else, whose source (written from HEADERS whenever one changes,
# cmake/tests/WriteNamespaceProbe.cmake) includes them, compiled with LIBS' include folders, and
# names each class they define once more through a namespace of its own: a class the headers put
# in the global namespace makes that name ambiguous, and the build stops there.
function(jhost_add_namespace_probe name)
  cmake_parse_arguments(N "" "" "HEADERS;LIBS" ${ARGN})
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(writer ${PROJECT_SOURCE_DIR}/cmake/tests/WriteNamespaceProbe.cmake)
  string(JOIN "|" headers ${N_HEADERS})
  add_custom_command(OUTPUT ${probe}
    COMMAND ${CMAKE_COMMAND} "-DHEADERS=${headers}" -DOUTPUT=${probe} -P ${writer}
    DEPENDS ${N_HEADERS} ${writer}
    COMMENT "Listing the classes of ${name}'s headers" VERBATIM)
  add_library(${name} OBJECT ${probe})
  target_link_libraries(${name} PRIVATE ${N_LIBS})
endfunction()
