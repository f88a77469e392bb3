# The phone link: sockets, the stream protocol, listening and connection sessions.
orvelle_test(socket_test SOURCES os/socket_test.cpp DEPS orvelle_os LABELS phone_link)
orvelle_test(protocol_test SOURCES src/protocol_test.cpp DEPS orvelle_app LABELS phone_link)
orvelle_test(session_test SOURCES src/session_test.cpp src/takeover_race_test.cpp DEPS orvelle_app LABELS session)
orvelle_test(server_test SOURCES src/server_test.cpp DEPS orvelle_app LABELS phone_link)
orvelle_test(session_realtime_test SOURCES src/session_realtime_test.cpp DEPS orvelle_app LABELS realtime)
# The real port 7100, in a private network namespace with only loopback.
add_test(NAME phone_link.port_7100
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run $<TARGET_FILE:server_test>
                 --gtest_filter=ServerTest.TheRealPortServesIpv4AndIpv6)
set_tests_properties(phone_link.port_7100 PROPERTIES LABELS phone_link TIMEOUT 60
                     FAIL_REGULAR_EXPRESSION "SKIPPED")
