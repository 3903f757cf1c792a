# brakka_library(<target> SOURCES ... [DEPS ...])
# One static library per folder; the include root is the project root, so every
# header is named by its path ("platform/gfx/device.h").
function(brakka_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# brakka_test(<target> LABEL <unit|render|e2e> SOURCES ... [DEPS ...] [PROPERTIES ...])
# A GoogleTest executable whose cases are registered with CTest under the label
# (PROPERTIES: more CTest properties for every case, e.g. a fixture it needs).
# Render tests run on SDL's offscreen driver, so no display is needed. Each case
# runs in its own process; the cases of one executable share a working directory
# (and so its debug.log) and therefore run one at a time.
# A test named in BRAKKA_TESTS_LEFT_OUT is not built (scripts/windows names
# those that cannot run on Windows, and why).
function(brakka_test target)
  if(target IN_LIST BRAKKA_TESTS_LEFT_OUT)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties LABELS ${ARG_LABEL} RESOURCE_LOCK ${target} ${ARG_PROPERTIES})
  # Windows has no offscreen driver (it needs EGL): there the tests take the
  # usual one on the display they are given.
  if(ARG_LABEL STREQUAL "render" AND NOT WIN32)
    list(APPEND properties ENVIRONMENT SDL_VIDEODRIVER=offscreen)
  endif()
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.run)
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${workdir}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

