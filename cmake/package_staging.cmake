# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# directories, and files their owner may execute, become 0755 and other files
# 0644, whatever the umask they were made with; every file's time becomes
# SOURCE_DATE_EPOCH (package_time.cmake), as CPack does not set it on every
# archive entry.
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${staging}")
  message(FATAL_ERROR "no staged files in '${staging}'")
endif()
execute_process(
  COMMAND find ${staging} -type d -exec chmod 0755 {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND find ${staging} -type f -perm -u+x -exec chmod 0755 {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND find ${staging} -type f ! -perm -u+x -exec chmod 0644 {} +
  COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND find ${staging} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
endif()
