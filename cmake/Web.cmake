# The browser build (BRAKKA_WEB, configured with emcmake): the game alone on
# WebAssembly and WebGL2. The tests, tools and benchmarks stay native; the
# packages the game reads are the native build's (BRAKKA_WEB_DATA), preloaded
# into the page's memory file system with the fonts and their fonts.conf.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "BRAKKA_WEB needs emscripten's toolchain: configure with emcmake cmake")
endif()
set(BRAKKA_WEB_DATA "" CACHE PATH "The native build's run folder, holding the game's packages")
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
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=[\"$autoResumeAudioContext\",\"$dynCall\"]"
  "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"callMain\"]")
# The page's data folder is where its (imaginary) program file is.
set(BRAKKA_DATA_FROM_BINDIR ".")
