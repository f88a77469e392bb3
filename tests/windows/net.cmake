# The network facilities under Windows: TCP sockets and their duplicates, multicast UDP, the
# interface list and the Wi-Fi name. Run through scripts/netns-run (only loopback exists there).
# The portable socket test waits without a time-out for a shut-down duplicate to wake a read,
# which Wine never does; the Windows test below checks that case with a bounded wait instead.
orvelle_windows_test(windows_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../os/socket_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../os/windows/socket_test.cpp
  DEPS orvelle_os
  ARGS --gtest_filter=-Socket.ShuttingADuplicateEndsAReadOnAnotherThread
  LABELS phone_link)
orvelle_windows_test(windows_net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../os/udp_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../os/windows/interfaces_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../os/wifi_test.cpp
  DEPS orvelle_os
  LABELS network)
