# The Windows programs as vozavav-<version>-win64.zip: the three programs,
# README, LICENSE and the example definitions, in one folder.
install(TARGETS vozavav vozavav-dump vozavav-check RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES LICENSE DESTINATION .)
install(FILES examples/units.txt examples/traps.txt DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vozavav)
set(CPACK_PACKAGE_VENDOR "vozavav")
set(CPACK_PACKAGE_FILE_NAME vozavav-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
