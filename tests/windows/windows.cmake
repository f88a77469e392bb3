# What only Windows has: its own facilities' tests (tests/*/windows/), its program's resources,
# window and end-to-end runs. One executable per area, each one ctest entry run under Wine (the
# toolchain's emulator, scripts/wine-exec). Run them inside scripts/netns-run: Wine's wineserver
# makes the sockets. Every area keeps its tests in tests/windows/<area>.cmake; the portable
# tests, which run here too, are registered once in tests/<library>/.
function(orvelle_windows_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ARGS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orvelle_flags ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME windows.${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(windows.${name} PROPERTIES LABELS "windows;${ARG_LABELS}" TIMEOUT 300
                       FIXTURES_REQUIRED wine_prefix)
endfunction()

# Boots the Wine prefix once, before the first test.
add_test(NAME windows.wine_prefix COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec cmd /c exit 0)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

foreach(area look media net programs sys tray window)
  include(${CMAKE_CURRENT_LIST_DIR}/${area}.cmake)
endforeach()
