# The system's H.264 transforms under Windows, on streams that the build host encodes with
# ffmpeg first (tests/media/ makes them; Wine's Z: drive is the host's root).
orvelle_windows_test(windows_h264_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../link/windows/h264_test.cpp
  DEPS orvelle_link
  ARGS Z:${CMAKE_BINARY_DIR}/tests/media/h264_streams
  LABELS media)
set_tests_properties(windows.windows_h264_test PROPERTIES FIXTURES_REQUIRED "wine_prefix;h264_streams")
