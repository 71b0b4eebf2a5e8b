# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# The programs build with either thread model; the tests need the POSIX one:
# GoogleTest on Windows uses std::mutex and std::condition_variable, which
# GCC 12's libstdc++ has only with POSIX threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VOZAVAV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VOZAVAV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOZAVAV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VOZAVAV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOZAVAV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so that every program needs
# only the DLLs Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
