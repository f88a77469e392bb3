# Platform services: running programs, the network watcher, the update check, links and the
# folder dialog. Every external program in these tests is a stand-in on PATH or talks to loopback.
orvelle_test(platform_os_test SOURCES os/process_test.cpp DEPS orvelle_os)
# Only the private network namespace has known interfaces (loopback alone).
add_executable(platform_wifi_test os/wifi_test.cpp)
target_link_libraries(platform_wifi_test PRIVATE orvelle_flags orvelle_os GTest::gtest GTest::gtest_main)
add_test(NAME platform.wifi_wired_only COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run $<TARGET_FILE:platform_wifi_test>)
orvelle_test(platform_test SOURCES src/platform_test.cpp DEPS orvelle_app)
orvelle_test(platform_app_test SOURCES app/update_test.cpp app/links_test.cpp app/file_dialog_test.cpp
             DEPS orvelle_appsvc)

add_executable(platform_feed_test app/update_feed_test.cpp)
target_link_libraries(platform_feed_test PRIVATE orvelle_flags orvelle_appsvc GTest::gtest GTest::gtest_main)
add_test(NAME platform.update_feed
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/app/with_feed_server.sh $<TARGET_FILE:platform_feed_test>)
set_tests_properties(platform.update_feed PROPERTIES TIMEOUT 120)
