# The system's H.264 transforms, on streams that the build host encodes with ffmpeg first.
set(ORVELLE_H264_STREAMS ${CMAKE_CURRENT_BINARY_DIR}/h264_streams)
add_test(NAME windows.h264_streams
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/os/windows/make_h264_streams.sh ${ORVELLE_H264_STREAMS})
set_tests_properties(windows.h264_streams PROPERTIES FIXTURES_SETUP windows_h264_streams LABELS media)
# Wine's Z: drive is the host's root.
orvelle_windows_test(h264 SOURCES os/windows/h264_test.cpp src/decoder_test.cpp DEPS orvelle_app
                     ARGS Z:${ORVELLE_H264_STREAMS})
set_tests_properties(windows.h264 PROPERTIES FIXTURES_REQUIRED windows_h264_streams)
