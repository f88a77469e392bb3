# Fonts under Windows: the faces embedded in the program, and the font files read from
# folders and names that the ANSI code page cannot hold. The Linux font files are reached
# through Wine's drive for the root folder. And line breaking over the system's rules.
orvelle_windows_test(windows_fonts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../drawing/fonts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../drawing/windows/fonts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../drawing/line_break_test.cpp
  DEPS orvelle_drawing
  # The rest of the portable font tests build their folders with symbolic links, which this
  # runtime cannot make.
  ARGS --gtest_filter=EmbeddedFaces.*:FontFiles.*:LineBreak.*)
