# Tests that only a Windows build has, beyond the unit and end-to-end tests
# in vozavav_tests (which CTest runs through CMAKE_CROSSCOMPILING_EMULATOR,
# Wine, when cross-compiling).

# Wine makes its prefix (a folder standing for the Windows drive) at its
# first start, which takes a while: that is done while building, not in the
# middle of a test.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/emulator.ready
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:vozavav-dump> --help
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/emulator.ready
    DEPENDS vozavav-dump
    COMMENT "Starting the emulator once"
    VERBATIM)
  add_custom_target(emulator_ready ALL DEPENDS ${CMAKE_BINARY_DIR}/emulator.ready)
endif()

# The Windows programs against the same programs built for this (Linux) host:
# every seed definition file and a few hundred generated ones must give the
# same transcript, table bytes and exit status on both. The host's programs
# are built here, from the same sources, so that one workflow does it all.
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX AND Python3_Interpreter_FOUND)
  include(ExternalProject)
  ExternalProject_Add(host_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVOZAVAV_BUILD_TESTS=OFF
               -DVOZAVAV_WARNINGS_AS_ERRORS=${VOZAVAV_WARNINGS_AS_ERRORS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  add_test(NAME PlatformComparison
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/compare_platforms.py
            --host ${CMAKE_BINARY_DIR}/host --windows $<TARGET_FILE_DIR:vozavav>
            --corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/definition
            -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(PlatformComparison PROPERTIES TIMEOUT 1200)
endif()
