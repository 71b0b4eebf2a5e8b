# Tests that only a Windows build has, beyond the unit and end-to-end tests
# in vozavav_tests (which CTest runs under CMAKE_CROSSCOMPILING_EMULATOR,
# Wine, when cross-compiling), and how they all run under Wine.

# Under Wine (the emulator of a cross build), the first program to start in a
# prefix (a folder standing for the Windows drive) also starts the wineserver
# and the prefix's services, and they keep that program's output open long
# after it has ended: whatever reads it to the end waits for them instead.
# So every Windows program runs through tests/wine_session.py, which puts its
# output in files and waits for the program alone; and the tests share one
# persistent wineserver, started by the WineSession fixture before the first
# and stopped after the last, whose services hold nothing of theirs.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(wine_session ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/wine_session.py)
  set(wine_run ${wine_session} run -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_target_properties(vozavav_tests PROPERTIES CROSSCOMPILING_EMULATOR "${wine_run}")

  set(wine_mark ${CMAKE_BINARY_DIR}/wineserver.started)
  add_test(NAME WineSession.start
    COMMAND ${wine_session} start --mark ${wine_mark} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME WineSession.stop
    COMMAND ${wine_session} stop --mark ${wine_mark} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(WineSession.start PROPERTIES FIXTURES_SETUP WineSession TIMEOUT 1200)
  set_tests_properties(WineSession.stop PROPERTIES FIXTURES_CLEANUP WineSession TIMEOUT 120)
  set(VOZAVAV_TEST_PROPERTIES FIXTURES_REQUIRED WineSession)
  # The script itself, without Wine.
  add_test(NAME WineSessionScript COMMAND ${Python3_EXECUTABLE} -B -m unittest wine_session_test
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests)

  # Wine makes the prefix at its first start, which takes a while: that is
  # done while building, not in the middle of a test.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/emulator.ready
    COMMAND ${wine_run} $<TARGET_FILE:vozavav-dump> --help
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/emulator.ready
    DEPENDS vozavav-dump
    COMMENT "Starting the emulator once"
    VERBATIM)
  add_custom_target(emulator_ready ALL DEPENDS ${CMAKE_BINARY_DIR}/emulator.ready)
endif()

# The Windows programs against the same programs built for this (Linux) host:
# every seed definition file and a few hundred generated ones must give the
# same transcript, table bytes and exit status on both. The host's programs
# are built here, from the same sources, so that one workflow does it all;
# or, given VOZAVAV_HOST_PROGRAMS_DIR, taken from a host build of the same
# sources that is already there (CI's, in build/default).
set(VOZAVAV_HOST_PROGRAMS_DIR "" CACHE PATH
    "A host build of the same sources whose programs the platform comparison runs, instead of building its own")
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX AND Python3_Interpreter_FOUND)
  if(VOZAVAV_HOST_PROGRAMS_DIR)
    foreach(program ${VOZAVAV_PROGRAMS})
      if(NOT EXISTS ${VOZAVAV_HOST_PROGRAMS_DIR}/${program})
        message(FATAL_ERROR "VOZAVAV_HOST_PROGRAMS_DIR: no ${program} in ${VOZAVAV_HOST_PROGRAMS_DIR}")
      endif()
    endforeach()
    set(host_programs ${VOZAVAV_HOST_PROGRAMS_DIR})
  else()
    include(ExternalProject)
    ExternalProject_Add(host_programs
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/host
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVOZAVAV_BUILD_TESTS=OFF
                 -DVOZAVAV_WARNINGS_AS_ERRORS=${VOZAVAV_WARNINGS_AS_ERRORS}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
    set(host_programs ${CMAKE_BINARY_DIR}/host)
  endif()
  add_test(NAME PlatformComparison
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/compare_platforms.py
            --host ${host_programs} --windows $<TARGET_FILE_DIR:vozavav>
            --corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/definition
            -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(PlatformComparison PROPERTIES TIMEOUT 1200 ${VOZAVAV_TEST_PROPERTIES})
  # The language server on one recorded exchange with an editor.
  add_test(NAME LspPlatformComparison
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/lsp_platforms.py
            --host ${host_programs} --windows $<TARGET_FILE_DIR:vozavav-check>
            -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(LspPlatformComparison PROPERTIES TIMEOUT 600 ${VOZAVAV_TEST_PROPERTIES})
endif()
