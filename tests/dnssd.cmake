# DNS messages, the mDNS responder's replies and the advertisement; live runs in a private
# network namespace against an independent browser.
orvelle_test(dnssd_test SOURCES src/dns_message_test.cpp src/mdns_records_test.cpp src/gui/advertise_test.cpp
             DEPS orvelle_gui)

add_executable(advertise_probe src/gui/advertise_probe.cpp)
target_link_libraries(advertise_probe PRIVATE orvelle_flags orvelle_gui)

add_test(NAME dnssd.live
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/dnssd/live_test.py
                 $<TARGET_FILE:advertise_probe>)
set_tests_properties(dnssd.live PROPERTIES LABELS "network;realtime" TIMEOUT 120)

# The real program advertises itself once it listens.
add_test(NAME dnssd.program
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run xvfb-run -a -s "-screen 0 1280x1024x24"
                 /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/program/advertise_e2e.py $<TARGET_FILE:orvelle>)
set_tests_properties(dnssd.program PROPERTIES LABELS "network;window;realtime" TIMEOUT 120 RESOURCE_LOCK xvfb)
