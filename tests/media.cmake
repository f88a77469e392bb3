# Decoding, encoding, picture conversion and the test sender.
orvelle_test(media_test
             SOURCES src/decoder_roundtrip_test.cpp src/picture_test.cpp src/decoder_test.cpp
                     src/send_test_test.cpp
             DEPS orvelle_app LABELS media)
orvelle_test(video_session_test
             SOURCES src/video_session_test.cpp
             DEPS orvelle_app LABELS media)

# The real sender against a PC side on port 7100, inside a private network namespace.
add_executable(media_probe src/media_probe.cpp)
target_link_libraries(media_probe PRIVATE orvelle_flags orvelle_app)
add_test(NAME media.send_test_e2e
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/program/send_test_e2e.sh
                 $<TARGET_FILE:orvelle> $<TARGET_FILE:media_probe>)
set_tests_properties(media.send_test_e2e PROPERTIES LABELS "media;realtime" TIMEOUT 120 RUN_SERIAL TRUE)
