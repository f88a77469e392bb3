# The handshake and the message stream as a phone that has not proved its code sends them.
orvelle_fuzz(fuzz_hello SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hello_fuzz.cpp DEPS orvelle_app)
orvelle_fuzz(fuzz_message_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/message_stream_fuzz.cpp DEPS orvelle_app)
orvelle_fuzz_run(fuzz_hello ${CMAKE_SOURCE_DIR}/fuzz/seeds/fuzz_hello)
orvelle_fuzz_run(fuzz_message_stream ${CMAKE_SOURCE_DIR}/fuzz/seeds/fuzz_message_stream)
