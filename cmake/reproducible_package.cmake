# Makes the package that CPack builds from this project the same bytes for the
# same sources. Included from the packaging files before include(CPack).
#
# CPack's archives take their times from SOURCE_DATE_EPOCH, which the package
# step sets to VOZAVAV_SOURCE_DATE_EPOCH when the environment does not, and
# their permissions from the staged files, which are set to Debian's 0755 for
# directories and programs and 0644 for the rest whatever the umask (CMake's
# CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS does not reach every directory
# CPack makes).

set(CPACK_VOZAVAV_SOURCE_DATE_EPOCH "${VOZAVAV_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_members.cmake)
