# Decoding, encoding, picture conversion and the test sender.
orvelle_test(media_test
             SOURCES src/decoder_roundtrip_test.cpp src/picture_test.cpp src/decoder_test.cpp
                     src/send_test_test.cpp
             DEPS orvelle_app LABELS media)
orvelle_test(video_session_test
             SOURCES src/video_session_test.cpp
             DEPS orvelle_app LABELS media)
