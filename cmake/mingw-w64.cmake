# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread), against a static prefix of libraries built by scripts/windows.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DBRAKKA_WINDOWS_PREFIX=DIR
# Programs built for the build itself (assetgen, brakka3d-run) and the tests
# run under Wine through scripts/lib/wine-run, in a Wine prefix of the build's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRAKKA_WINDOWS_PREFIX BRAKKA_WINEPREFIX)
# A folder given with -D, else in the environment, else `default`; cached.
macro(brakka_folder name default doc)
  if(NOT ${name})
    set(${name} "$ENV{${name}}")
  endif()
  if(NOT ${name})
    set(${name} "${default}")
  endif()
  set(${name} "${${name}}" CACHE PATH "${doc}")
endmacro()
brakka_folder(BRAKKA_WINDOWS_PREFIX "" "The Windows libraries' prefix")
if(NOT BRAKKA_WINDOWS_PREFIX)
  message(FATAL_ERROR "BRAKKA_WINDOWS_PREFIX: the libraries' prefix (scripts/windows makes it)")
endif()

set(CMAKE_FIND_ROOT_PATH ${BRAKKA_WINDOWS_PREFIX} /usr/${triple})
set(CMAKE_PREFIX_PATH ${BRAKKA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: no DLL beside the programs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads the prefix's files alone, with their private libraries
# (ENet's ws2_32, fontconfig's expat): everything is linked statically.
set(ENV{PKG_CONFIG_LIBDIR} "${BRAKKA_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")

# The C and C++ runtimes and winpthreads inside each executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

brakka_folder(BRAKKA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" "The Wine prefix the build runs programs in")
get_filename_component(brakka_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${BRAKKA_WINEPREFIX} ${brakka_wine_run})
