# The documents installed beside the programs, in the forms Debian expects:
# manual pages and the changelog compressed with gzip -9n (no name or time
# stamp, so the same sources give the same bytes), and the licence as a
# machine-readable copyright file. Included from packaging/debian.cmake; the
# pages are listed in VOZAVAV_MAN_PAGES (man/NAME.SECTION, made from
# man/NAME.SECTION.in). The version in the pages and the changelog is the
# project's.

find_program(VOZAVAV_GZIP gzip REQUIRED)

# Compresses SOURCE to OUTPUT when the build runs, and appends OUTPUT to the
# list named by LIST.
function(vozavav_gzip source output list)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND ${VOZAVAV_GZIP} -9nf ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
    DEPENDS ${source}
    VERBATIM)
  set(${list} ${${list}} ${output} PARENT_SCOPE)
endfunction()

set(documents_dir ${CMAKE_BINARY_DIR}/documents)
file(MAKE_DIRECTORY ${documents_dir})
set(compressed_documents)

# Each page's title line names the project's version as @PROJECT_VERSION@.
# The pages, so filled in, are made when the build is configured, in man/ of
# the build directory, where `man -l` reads them before they are installed.
set(man_dir ${CMAKE_BINARY_DIR}/man)
foreach(page IN LISTS VOZAVAV_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  configure_file(${CMAKE_SOURCE_DIR}/${page}.in ${man_dir}/${name} @ONLY)
  file(STRINGS ${man_dir}/${name} title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"${PROJECT_NAME} ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${page}.in: the .TH line does not name \"${PROJECT_NAME} @PROJECT_VERSION@\"")
  endif()
  vozavav_gzip(${man_dir}/${name} ${documents_dir}/${name}.gz compressed_documents)
  install(FILES ${documents_dir}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${documents_dir}/changelog @ONLY)
vozavav_gzip(${documents_dir}/changelog ${documents_dir}/changelog.gz compressed_documents)
install(FILES ${documents_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(documents ALL DEPENDS ${compressed_documents})

# LICENSE as a copyright file in the format of
# https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/: the
# licence text after its copyright line, each line indented by a space and an
# empty line written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence text")
endif()
set(holders "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")
file(CONFIGURE OUTPUT ${documents_dir}/copyright CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holders}
License: Expat
${terms}
" @ONLY)
install(FILES ${documents_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
