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
function(brakka_test target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties LABELS ${ARG_LABEL} RESOURCE_LOCK ${target} ${ARG_PROPERTIES})
  if(ARG_LABEL STREQUAL "render")
    list(APPEND properties ENVIRONMENT SDL_VIDEODRIVER=offscreen)
  endif()
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.run)
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${workdir}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

