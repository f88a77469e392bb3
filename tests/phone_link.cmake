# The phone link: sockets, the stream protocol, listening and connection sessions.
orvelle_test(socket_test SOURCES os/socket_test.cpp DEPS orvelle_os LABELS phone_link)
orvelle_test(protocol_test SOURCES src/protocol_test.cpp DEPS orvelle_app LABELS phone_link)
