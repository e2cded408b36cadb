# Where an installed Zentrix puts its files, and the Debian package made of them.
include(GNUInstallDirs)
# A package or an install takes the programs only; the tests need not be built for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The programs installed, each with its man page. Target "programs" builds exactly these, so a package
# built from it (scripts/package) cannot miss one.
set(ZENTRIX_PROGRAMS zentrix zentrix-record dmm-sim)
install(TARGETS ${ZENTRIX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_custom_target(programs)
add_dependencies(programs ${ZENTRIX_PROGRAMS})
install(FILES data/ZENTRIX.SCH data/ZENTRIX.INI.demo DESTINATION ${CMAKE_INSTALL_DATADIR}/zentrix)
install(FILES data/desktop/zentrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/desktop/zentrix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentrix)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
foreach(page ${ZENTRIX_PROGRAMS})
  set(source ${CMAKE_SOURCE_DIR}/data/man/${page}.1)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${page} is installed but has no man page ${source}")
  endif()
  # Compressed when configuring: an edited page configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -n -9 -c ${source} OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/${page}.1.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentrix)

# Debian wants the licence as its copyright file and a compressed changelog.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ZENTRIX_LICENSE_TEXT)
file(WRITE ${CMAKE_BINARY_DIR}/package/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zentrix
Source: the Zentrix repository

Files: *
Copyright: 2026 The Zentrix developers
License: GPL-3+
 This program is free software: you can redistribute it and/or modify
 it under the terms of the GNU General Public License as published by
 the Free Software Foundation, either version 3 of the License, or
 (at your option) any later version.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in `/usr/share/common-licenses/GPL-3'.
")
string(TIMESTAMP ZENTRIX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog
"zentrix (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- Zentrix developers <zentrix@example.org>  ${ZENTRIX_CHANGELOG_DATE}
")
execute_process(COMMAND gzip -n -9 -f -k ${CMAKE_BINARY_DIR}/package/changelog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zentrix developers <zentrix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program for a bench multimeter on a serial port")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zentrix polls a bench digital multimeter over a serial port and shows every
reading as a numbered, time-stamped row of a data sheet, on dial gauges and
on live graphs with trigger and capture conditions. Runs are journaled as
they go, saved and reopened as data files, and printed as A4 reports.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages come from dpkg-shlibdeps; the fonts the windows and reports need are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
