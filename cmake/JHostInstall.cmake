# What `cmake --install` puts where (the folders are in JHostInstallDirs.cmake), the kit for
# plug-ins built outside this tree (find_package(jhost)), and the Debian package (cpack -G DEB).
# Included by the top-level CMakeLists.txt after every folder, so that every target exists.
#
# The installed tree is relocatable: programs reach libjhost and the plug-ins through $ORIGIN
# paths and the loader's folder relative to the program, never through the install prefix.
if(WIN32)
  # A Windows build runs from its build tree (docs/windows.md); it has no install rules.
  return()
endif()

# ---- Programs
foreach(program jhost_cli jnetpeer jsimtracker)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${JHOST_LIBRARY_FROM_PROGRAMS}")
  endif()
endforeach()
# In the kit, jhost::jhost is the program, so that a plug-in's tests can run it on a graph (a
# build without CLI11 has no jhost program).
if(TARGET jhost_cli)
  set_target_properties(jhost_cli PROPERTIES EXPORT_NAME jhost)
  install(TARGETS jhost_cli EXPORT jhostTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(program jnetpeer jsimtracker)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# ---- The library and the contract targets, exported for the kit as jhost::contract etc.
install(TARGETS jhost EXPORT jhostTargets LIBRARY DESTINATION ${JHOST_INSTALL_LIBDIR})
set_target_properties(jhost PROPERTIES EXPORT_NAME library)
foreach(layer base graphics module contract)
  set_target_properties(jhost_${layer} PROPERTIES EXPORT_NAME ${layer})
  install(TARGETS jhost_${layer} EXPORT jhostTargets)
endforeach()
target_include_directories(jhost_base INTERFACE $<INSTALL_INTERFACE:${JHOST_INSTALL_INCLUDEDIR}>)
# The headers are C++20; a project using the kit gets that from jhost::contract.
target_compile_features(jhost_base INTERFACE cxx_std_20)

# The contract's headers, all in one folder. The *State.h headers are the library's own (they
# reach the OS layer), as is JContentJson.h (the host's JSON side of settings); nothing of
# runtime/ or platform/ is installed.
foreach(layer base graphics module)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/${layer}/ DESTINATION ${JHOST_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "*State.h" EXCLUDE
    PATTERN "JContentJson.h" EXCLUDE
    PATTERN "tests" EXCLUDE
    PATTERN "cairo" EXCLUDE)
endforeach()

# ---- Plug-ins: every plug-in of the build (the jhost_plugins target gathers them).
get_property(jhost_plugin_targets TARGET jhost_plugins PROPERTY MANUALLY_ADDED_DEPENDENCIES)
foreach(plugin ${jhost_plugin_targets})
  set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/${JHOST_LIBRARY_FROM_PLUGINS}")
  install(TARGETS ${plugin} LIBRARY DESTINATION ${JHOST_INSTALL_PLUGINDIR})
endforeach()

# ---- The contract test, for the kit: jhost_add_plugin(... TESTS ...) of a project outside this
# tree runs it over that project's plug-ins (JHostPluginKit.cmake), the checks every class here
# passes.
if(TARGET contract_tests)
  set_target_properties(contract_tests PROPERTIES EXPORT_NAME contract_test OUTPUT_NAME jhost-contract
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS contract_tests EXPORT jhostTargets RUNTIME DESTINATION ${JHOST_INSTALL_LIBDIR})
endif()

# ---- Documents and examples: the files git tracks, never what a run left beside them (a
# recording, a link to a pseudo-terminal). A tree without git (an unpacked source archive) holds
# nothing else, and is taken whole.
find_package(Git QUIET)
set(jhost_shipped "")
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-files -- README.md docs examples
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE jhost_tracked RESULT_VARIABLE jhost_git_failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path index
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE jhost_git_index OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(NOT jhost_git_failed)
    string(REPLACE "\n" ";" jhost_shipped "${jhost_tracked}")
    # Listed again when git's index changes: a file added or removed changes what ships.
    if(EXISTS "${jhost_git_index}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${jhost_git_index})
    endif()
  endif()
endif()
if(jhost_shipped)
  foreach(file ${jhost_shipped})
    if(file STREQUAL "" OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
      continue()
    endif()
    get_filename_component(folder ${file} DIRECTORY)
    if(file STREQUAL "README.md")
      install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    elseif(folder MATCHES "^docs(/|$)")
      string(REGEX REPLACE "^docs/?" "" below "${folder}")
      install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${below})
    else()
      string(REGEX REPLACE "^examples/?" "" below "${folder}")
      install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${JHOST_INSTALL_EXAMPLESDIR}/${below})
    endif()
  endforeach()
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${JHOST_INSTALL_EXAMPLESDIR})
endif()

# ---- The kit: jhostConfig.cmake, its version, the exported targets and jhost_add_plugin
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/jhostConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/jhostConfig.cmake
  INSTALL_DESTINATION ${JHOST_INSTALL_CMAKEDIR}
  PATH_VARS JHOST_INSTALL_PLUGINDIR)
# 0.x: a plug-in is built against the same minor version of the contract it is loaded into.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/jhostConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/kit/jhostConfig.cmake
  ${CMAKE_BINARY_DIR}/kit/jhostConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/JHostPluginKit.cmake
  ${CMAKE_CURRENT_LIST_DIR}/JHostPluginLibrary.cmake
  ${CMAKE_CURRENT_LIST_DIR}/JHostPluginExports.map
  DESTINATION ${JHOST_INSTALL_CMAKEDIR})
install(EXPORT jhostTargets NAMESPACE jhost:: DESTINATION ${JHOST_INSTALL_CMAKEDIR})

# ---- Tests of the installed tree
if(JHOST_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/install-tests)
endif()

# ---- The Debian package: cpack -G DEB in the build folder
set(CPACK_PACKAGE_NAME jhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data-flow host with a motion-tracker and a TCP-client module")
set(CPACK_PACKAGE_DESCRIPTION
  "jhost runs graphs of modules wired by links: a Polhemus tracker module, a TCP socket client\n"
  "module, helper modules (timer, toggle, printer, replayer, simulated tracker, serial port, OSC\n"
  "output), the reference peer jnetpeer, and a kit for building plug-ins outside its tree.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "jhost developers <jhost@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# The package carries the programs without their debugging sections (a build keeps them).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs and plug-ins link (libc6, libstdc++6, cairo, liblo, ...) become the
# package's dependencies through dpkg-shlibdeps; libjhost is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Building a plug-in with the kit needs a compiler, CMake and the JSON library's headers
# (the contract's persistence header includes them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, cmake")
include(CPack)
