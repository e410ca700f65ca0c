# Where an installed jhost keeps its parts, as folders below the install prefix:
#   bin/                       jhost, jnetpeer and the other programs
#   lib/jhost/                 libjhost, private to jhost (nothing else on the system links it)
#   lib/jhost/plugins/         the plug-ins, and those built with the kit (find_package(jhost))
#   include/jhost/             the contract headers (base, graphics, module), for the kit
#   lib/cmake/jhost/           the kit's CMake package
#   share/doc/jhost/           the documents; examples/ below it holds the example graphs
# (lib is the system's library folder, lib/x86_64-linux-gnu for a /usr prefix on Debian.)
# Programs find libjhost and the plug-ins through paths relative to their own folder, so an
# installed tree runs wherever it is put. Included before the folders that build the parts; the
# install rules themselves are in JHostInstall.cmake.
include(GNUInstallDirs)
foreach(dir CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir}=${${dir}}: give it relative to the install prefix, so that the "
      "installed programs can find their plug-ins from where they are")
  endif()
endforeach()
set(JHOST_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/jhost)
set(JHOST_INSTALL_PLUGINDIR ${JHOST_INSTALL_LIBDIR}/plugins)
set(JHOST_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/jhost)
set(JHOST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/jhost)
set(JHOST_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DOCDIR}/examples)

# The same folders seen from the programs' folder (the plug-in loader looks there) and from the
# plug-ins' folder (the plug-ins' own search path for libjhost).
file(RELATIVE_PATH JHOST_PLUGINS_FROM_PROGRAMS /${CMAKE_INSTALL_BINDIR} /${JHOST_INSTALL_PLUGINDIR})
file(RELATIVE_PATH JHOST_LIBRARY_FROM_PROGRAMS /${CMAKE_INSTALL_BINDIR} /${JHOST_INSTALL_LIBDIR})
file(RELATIVE_PATH JHOST_LIBRARY_FROM_PLUGINS /${JHOST_INSTALL_PLUGINDIR} /${JHOST_INSTALL_LIBDIR})
