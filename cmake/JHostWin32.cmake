# What a Windows build needs beyond the sources: the shared C++ runtime beside the programs and,
# when cross-compiling from Linux, the header-only libraries and GoogleTest built for the target
# and a way to run the programs under wine. Included by the top-level CMakeLists.txt when WIN32;
# a native build on Windows finds its libraries with find_package as on Linux.
set(JHOST_CROSS_WIN32 ${CMAKE_CROSSCOMPILING})

# ---- Header-only libraries
# Their Debian packages install into /usr/include, which must not reach the cross compiler's
# include path (it would find the Linux C library's headers before MinGW's). Only their own
# folders are staged, into a folder of the build.
if(JHOST_CROSS_WIN32)
  set(JHOST_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/win32-include)
  function(jhost_stage_headers folder)
    if(NOT EXISTS /usr/include/${folder})
      return()
    endif()
    file(MAKE_DIRECTORY ${JHOST_STAGED_INCLUDE})
    file(CREATE_LINK /usr/include/${folder} ${JHOST_STAGED_INCLUDE}/${folder} SYMBOLIC)
  endfunction()

  jhost_stage_headers(nlohmann)
  if(NOT EXISTS ${JHOST_STAGED_INCLUDE}/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/setup.sh)")
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${JHOST_STAGED_INCLUDE})

  jhost_stage_headers(CLI)
  if(EXISTS ${JHOST_STAGED_INCLUDE}/CLI/CLI.hpp)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${JHOST_STAGED_INCLUDE})
    set(CLI11_FOUND TRUE)
  endif()
endif()

# ---- GoogleTest, compiled from Debian's sources with this toolchain
# jhost_use_cross_gtest() makes GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main as find_package(GTest) does on Linux.
macro(jhost_use_cross_gtest)
  set(JHOST_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
  if(NOT EXISTS ${JHOST_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${JHOST_GTEST_SOURCE}: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # GoogleTest is not ours to keep warning-free: it builds with its own flags.
  get_directory_property(jhost_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${JHOST_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${jhost_saved_options}")
  foreach(jhost_gtest_target gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${jhost_gtest_target})
      add_library(GTest::${jhost_gtest_target} ALIAS ${jhost_gtest_target})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endmacro()

# ---- The shared C++ runtime (see cmake/toolchain-i686-w64-mingw32.cmake for why it is shared)
# Copied beside the programs: Windows looks for a program's DLLs in the program's own folder
# first, and the plug-ins in plugins/ are loaded into a program of bin/.
set(JHOST_RUNTIME_DLLS libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(dll ${JHOST_RUNTIME_DLLS})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "${dll} not found by ${CMAKE_CXX_COMPILER}")
  endif()
  file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

# ---- Running the programs under wine
# Programs that link a plug-in directly (the plug-ins' own tests) find its DLL in plugins/ only
# through the DLL search path. The emulator is a small script of this build that puts plugins/
# on wine's path and keeps wine quiet; ctest uses it for test discovery and for every test.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  # Wine maps the Unix root to drive Z:.
  string(REPLACE "/" "\\" JHOST_WINE_PLUGIN_DIR "Z:${JHOST_PLUGIN_DIR}")
  set(JHOST_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  # The programs see Windows paths: the plug-in folder they are told of is the same one.
  set(JHOST_TEST_PLUGIN_PATH "${JHOST_WINE_PLUGIN_DIR}")
else()
  set(JHOST_TEST_PLUGIN_PATH "${JHOST_PLUGIN_DIR}")
endif()
