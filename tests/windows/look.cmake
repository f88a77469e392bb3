# Fonts under Windows: font files read from folders and names that the ANSI code page cannot
# hold, the registry's font list and the per-user fonts of a profile named outside it (the
# faces on screen are tests/e2e/windows_fonts.sh's, in window.cmake).
orvelle_windows_test(windows_fonts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../drawing/windows/fonts_test.cpp
  DEPS orvelle_drawing)
target_link_libraries(windows_fonts_test PRIVATE advapi32)
