# The browser build (BRAKKA_WEB, configured with emcmake): the game alone on
# WebAssembly and WebGL2. The tests, tools and benchmarks stay native; the
# packages the game reads are the native build's (BRAKKA_WEB_DATA), preloaded
# into the page's memory file system with the fonts and their fonts.conf.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "BRAKKA_WEB needs emscripten's toolchain: configure with emcmake cmake")
endif()
set(BRAKKA_WEB_DATA "" CACHE PATH "The native build's run folder, holding the game's packages")
set(BRAKKA_WEB_PREFIX "" CACHE PATH "The libraries built for the browser (scripts/lib/web-libraries)")
if(NOT EXISTS "${BRAKKA_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "BRAKKA_WEB_PREFIX (${BRAKKA_WEB_PREFIX}) holds no libraries built for the browser")
endif()
# Only those: nothing of the machine's own may be found, whenever CMake looks again.
set(ENV{PKG_CONFIG_LIBDIR} "${BRAKKA_WEB_PREFIX}/lib/pkgconfig:${BRAKKA_WEB_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH "${BRAKKA_WEB_PREFIX}")
# Static libraries: what they use in turn (expat under fontconfig) links too.
set(PKG_CONFIG_ARGN --static)
list(APPEND CMAKE_PREFIX_PATH "${BRAKKA_WEB_PREFIX}")
if(NOT EXISTS "${BRAKKA_WEB_DATA}/dados.zpf")
  message(FATAL_ERROR "BRAKKA_WEB_DATA (${BRAKKA_WEB_DATA}) holds no dados.zpf: build natively first")
endif()
foreach(option BRAKKA_TESTS BRAKKA_BENCH BRAKKA_FUZZ BRAKKA_PACKAGING BRAKKA_SANITIZE BRAKKA_TSAN)
  set(${option} OFF CACHE BOOL "" FORCE)
endforeach()
# GL ES 3.0 is what WebGL2 is; the backend takes it instead of desktop GL 3.3.
add_compile_definitions(BRAKKA_GLES=1)
# No threads: the page's one thread runs the game frame by frame.
add_link_options(-sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=0 -sINVOKE_RUN=0 -sFORCE_FILESYSTEM=1 -lidbfs.js
  # SDL's audio resumes the page's audio context on the first click.
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library_functions.json"
  "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"callMain\",\"ccall\"]")
# The page's data folder is where its (imaginary) program file is.
set(BRAKKA_DATA_FROM_BINDIR ".")
# emscripten's JavaScript optimiser needs Debian's acorn, which the machine's
# own node does not look for: every link is told where it is.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
