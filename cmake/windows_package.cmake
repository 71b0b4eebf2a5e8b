# The Windows programs as vozavav-<version>-win64.zip: the programs listed in
# VOZAVAV_PROGRAMS, README, LICENSE and the example definitions, in one folder.
install(TARGETS ${VOZAVAV_PROGRAMS} RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES LICENSE DESTINATION .)
install(FILES examples/units.txt examples/traps.txt DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vozavav)
set(CPACK_PACKAGE_VENDOR "vozavav")
set(CPACK_PACKAGE_FILE_NAME vozavav-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible_package.cmake)
include(CPack)
