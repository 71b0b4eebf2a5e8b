# Run by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the time
# of the sources becomes the time of every entry of the package, unless the
# environment names a time of its own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_VOZAVAV_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VOZAVAV_SOURCE_DATE_EPOCH}")
endif()
