# The Windows network facilities: TCP sockets and their duplicates with a bounded wait (the
# portable socket test waits without one for what Wine never does), and the interface list
# with its Windows names. Run through scripts/netns-run (only loopback exists there).
orvelle_windows_test(windows_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../os/windows/socket_test.cpp
  DEPS orvelle_os
  LABELS phone_link)
orvelle_windows_test(windows_net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../os/windows/interfaces_test.cpp
  DEPS orvelle_os
  LABELS network)
