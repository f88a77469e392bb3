# Multicast UDP sockets on a fixed port, so only in the private network namespace.
add_executable(platform_udp_test os/udp_test.cpp)
target_link_libraries(platform_udp_test PRIVATE orvelle_flags orvelle_os GTest::gtest GTest::gtest_main)
add_test(NAME platform.udp COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run $<TARGET_FILE:platform_udp_test>)
set_tests_properties(platform.udp PROPERTIES LABELS network TIMEOUT 60)
