# Run by CPack on the packages it has made (CPACK_POST_BUILD_SCRIPTS), where
# its archives depend on more than the staged files (package_staging.cmake).

# A zip holds its members in the order the file system lists them, with times
# in the builder's time zone and the builder's user and group ids: it is made
# again from the staged files, sorted by name, times in UTC, without ids.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  set(top ${CPACK_PACKAGE_FILE_NAME})
  get_filename_component(parent ${CPACK_TEMPORARY_INSTALL_DIRECTORY} DIRECTORY)
  if(NOT IS_DIRECTORY ${parent}/${top})
    message(FATAL_ERROR "no staged files in ${parent}/${top}")
  endif()
  # file(GLOB_RECURSE) lists them sorted.
  file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE ${parent} ${parent}/${top}/*)
  list(PREPEND members ${top})
  list(JOIN members "\n" listing)
  file(WRITE ${parent}/${top}.members "${listing}\n")
  file(REMOVE ${package})
  set(ENV{TZ} UTC)
  execute_process(
    COMMAND zip -X -9 -q ${package} -@
    INPUT_FILE ${parent}/${top}.members
    WORKING_DIRECTORY ${parent}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# CPack gives the ar members of a .deb (debian-binary, control.tar.gz,
# data.tar.gz) the permissions the builder's umask left on its scratch files;
# dpkg-deb writes 100644, and so do these lines, in place, leaving every other
# byte as it is.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} package_size)
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  # Each member: a 60-byte header (name 16, time 12, owner 6, group 6,
  # mode 8, size 10, "`\n"), then its bytes, padded to an even length.
  set(offset 8)
  while(offset LESS package_size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(
        COMMAND printf "100644  "
        COMMAND dd of=${package} bs=1 seek=${mode_offset} conv=notrunc status=none
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
