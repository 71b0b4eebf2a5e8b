# The hardening Debian gives every package (dpkg-buildflags with
# hardening=+all), for every optimised build: Release (the presets' default
# and release builds, which the package and the Windows zip are made from),
# RelWithDebInfo and MinSizeRel. Debug, sanitizer and fuzzing builds keep
# plain code: _FORTIFY_SOURCE needs optimisation, and the sanitizers check
# more than it does.
#
# The flags come after the user's CXXFLAGS and LDFLAGS, which still apply;
# -DVOZAVAV_HARDENING=OFF leaves them out altogether.

option(VOZAVAV_HARDENING "Build the optimised programs with Debian's hardening flags" ON)

if(NOT VOZAVAV_HARDENING OR VOZAVAV_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize="
   OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()

include(CheckCXXCompilerFlag)

if(WIN32)
  # The linker already marks the programs DYNAMIC_BASE, HIGH_ENTROPY_VA and
  # NX_COMPAT (.ci/windows checks them). MinGW-w64's stack protector is left
  # out: its support code would make the programs import ADVAPI32.dll (for
  # the random guard), one DLL more than they need.
  return()
endif()

add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)

# A _FORTIFY_SOURCE of the user's own, in CXXFLAGS, wins over this one.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
add_compile_options(-Wformat -Werror=format-security)

# Flags not every compiler or target has.
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VOZAVAV_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  endif()
endforeach()

# Position-independent executables, read-only relocations and immediate binding.
# Every object is compiled for an executable (-fPIE, not a shared library's
# -fPIC): the core library is linked only into programs.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The compiler makes no position-independent executables: ${pie_message}")
endif()
add_compile_options(${CMAKE_CXX_COMPILE_OPTIONS_PIE})
add_link_options(${CMAKE_CXX_LINK_OPTIONS_PIE})
add_link_options(LINKER:-z,relro LINKER:-z,now)
