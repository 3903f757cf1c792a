# A Release build takes Debian's hardening flags, those dpkg-buildflags gives a
# package build with every hardening feature on: the stack protector, fortified
# calls, format checks, and relocations read-only and bound at start (relro,
# bind-now). The game reads packets from the network. Optimisation, debug
# information and source paths stay the build type's. A package build
# (debian/rules) has its flags from dpkg-buildflags itself, in the environment.
# The browser build has emscripten's own flags (its memory is checked by the
# WebAssembly machine, not by a stack protector).
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR BRAKKA_WEB)
  return()
endif()
# dpkg-buildflags speaks for Debian's ELF targets (relro and bind-now are ELF's,
# fortify and the stack protector want glibc). A Windows executable has ASLR,
# high-entropy ASLR and DEP from mingw-w64's linker by default.
if(WIN32)
  message(STATUS "Windows: the linker's ASLR and DEP, not Debian's flags")
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "No dpkg-buildflags: a Release build without Debian's hardening flags")
  return()
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O|g|f(file|debug|macro)-prefix-map=)")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
  list(APPEND BRAKKA_HARDENING_FLAGS ${flags})
endforeach()
message(STATUS "Debian's hardening flags: ${BRAKKA_HARDENING_FLAGS}")
