# The Debian package: the programs listed in VOZAVAV_PROGRAMS with their manual
# pages, the documents and the examples, installed as Debian lays them out and
# packed by CPack (the release presets build it). Included from
# CMakeLists.txt on every system but Windows.
#
# The same commit gives the same package bytes, wherever it is built and
# whatever the builder's umask: every time in it is VOZAVAV_SOURCE_DATE_EPOCH
# (cmake/reproducible.cmake), and the staged files get Debian's permissions
# before they are packed.

include(GNUInstallDirs)
install(TARGETS ${VOZAVAV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/units.txt examples/traps.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The maintainer of the Debian package, also named in its changelog.
set(VOZAVAV_PACKAGE_MAINTAINER "The vozavav authors <vozavav@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
# Manual pages (installed compressed), the changelog and the copyright file.
set(VOZAVAV_MAN_PAGES man/vozavav.1 man/vozavav-dump.1 man/vozavav-check.1 man/vara.uni.5)
include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)

# Its library dependencies are computed by dpkg-shlibdeps, from dpkg-dev,
# which needs `file`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vozavav)
set(CPACK_PACKAGE_VENDOR "vozavav")
set(CPACK_PACKAGE_CONTACT "${VOZAVAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unit table converter for Vara's unit conversion")
set(CPACK_PACKAGE_DESCRIPTION "\
vozavav turns a plain-text list of unit definitions, units.txt, into the
binary unit table vara.uni that Vara's unit conversion loads.
vozavav-dump prints a table back as the definition file that makes it, and
vozavav-check says what is wrong with a definition file, and where.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOZAVAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(${CMAKE_SOURCE_DIR}/cmake/reproducible_package.cmake)
include(CPack)
