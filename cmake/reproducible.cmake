# What makes one commit give the same programs and packages, byte for byte,
# wherever and whenever it is built.
#
# The one time stamp of a build's outputs, in seconds since 1970 (UTC):
# SOURCE_DATE_EPOCH from the
# environment when it is set (https://reproducible-builds.org/specs/source-date-epoch/),
# otherwise the time of the last commit. Sets VOZAVAV_SOURCE_DATE_EPOCH, empty
# in a source tree without git history and without the variable: its packages
# then carry the time they were made.

set(VOZAVAV_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VOZAVAV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE VOZAVAV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result
                    ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      set(VOZAVAV_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  # A new commit changes the time: configure again when HEAD moves.
  if(VOZAVAV_SOURCE_DATE_EPOCH)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(head ${git_dir}/HEAD ${git_dir}/logs/HEAD)
      if(EXISTS ${head})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head})
      endif()
    endforeach()
  endif()
endif()

if(NOT VOZAVAV_SOURCE_DATE_EPOCH MATCHES "^(|[0-9]+)$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${VOZAVAV_SOURCE_DATE_EPOCH}', not a number of seconds")
endif()
if(VOZAVAV_SOURCE_DATE_EPOCH)
  message(STATUS "Packages are dated ${VOZAVAV_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")
else()
  message(STATUS "No SOURCE_DATE_EPOCH and no git history: packages carry the time they are made")
endif()

# No path of the source or build tree in the optimised programs (__FILE__,
# debugging information).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build
                      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()

# Windows programs carry a link time in their headers: the linker takes it from
# SOURCE_DATE_EPOCH. The converter is linked as a C program (without the C++
# runtime), the others as C++ programs.
if(WIN32 AND VOZAVAV_SOURCE_DATE_EPOCH)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VOZAVAV_SOURCE_DATE_EPOCH})
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VOZAVAV_SOURCE_DATE_EPOCH})
endif()
