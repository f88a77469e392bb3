# The system's H.264 transforms under Windows, on streams that the build host encodes with
# ffmpeg first (Wine's Z: drive is the host's root). The scripted-transform test of the
# portable decoder and the joining of messages into access units run here too.
set(ORVELLE_H264_STREAMS ${CMAKE_CURRENT_BINARY_DIR}/h264_streams)
add_test(NAME windows.h264_streams
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../support/make_h264_streams.sh ${ORVELLE_H264_STREAMS})
set_tests_properties(windows.h264_streams PROPERTIES FIXTURES_SETUP windows_h264_streams LABELS "windows;media")
orvelle_windows_test(windows_h264_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../link/windows/h264_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../media/decoder_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../media/message_cuts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../media/access_units_test.cpp
  DEPS orvelle_link
  ARGS Z:${ORVELLE_H264_STREAMS}
  LABELS media)
set_tests_properties(windows.windows_h264_test PROPERTIES FIXTURES_REQUIRED "wine_prefix;windows_h264_streams")
