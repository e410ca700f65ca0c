# The kit as an outside project uses it: the template plug-in (examples/plugin-template) is
# configured with find_package(jhost) against an installed jhost, built, and tested by its own
# tests (which run the installed jhost with it); once installed under jhost's prefix, jhost
# loads it without being told where.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/InstallSupport.cmake)

set(prefix ${WORK}/prefix)
set(build ${WORK}/template-build)
install_build(${prefix})
file(REMOVE_RECURSE ${build})

run_ok(configured ${WORK} 120 ${CMAKE_COMMAND} -S ${SOURCE}/examples/plugin-template -B ${build}
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
run_ok(built ${WORK} 240 ${CMAKE_COMMAND} --build ${build})
run_ok(tested ${WORK} 240 ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
foreach(test JScaleObj.listed_by_jhost JScaleObj.runs_in_a_graph ScaleSequence JScaleObj.contract)
  if(NOT tested MATCHES "${test}[^\n]* Passed")
    message(FATAL_ERROR "the template's test ${test} did not run and pass:\n${tested}")
  endif()
endforeach()

run_ok(installed ${WORK} 60 ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
if(NOT EXISTS ${prefix}/${PLUGINDIR}/libJScaleObj.so)
  message(FATAL_ERROR "the template plug-in is not installed in ${prefix}/${PLUGINDIR}:\n${installed}")
endif()
run_ok(listing ${WORK} 60 ${prefix}/${BINDIR}/jhost classes)
listed_classes(classes "${listing}")
if(NOT JScaleObj IN_LIST classes)
  message(FATAL_ERROR "the installed jhost does not list the installed template plug-in:\n${listing}")
endif()
run_ok(ran ${WORK} 60 ${prefix}/${BINDIR}/jhost run ${SOURCE}/examples/plugin-template/scale.json --for 1)
if(NOT ran MATCHES "(^|\n)show int-0 -21\n")
  message(FATAL_ERROR "the template's graph did not print 'show int-0 -21':\n${ran}")
endif()
