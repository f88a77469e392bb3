add_executable(tray_driver os/tray_driver.cpp)
target_link_libraries(tray_driver PRIVATE orvelle_flags orvelle_os)
add_test(NAME tray.bus COMMAND dbus-run-session -- ${CMAKE_CURRENT_SOURCE_DIR}/os/tray_bus_test.py $<TARGET_FILE:tray_driver>)
set_tests_properties(tray.bus PROPERTIES TIMEOUT 60 LABELS "tray")

orvelle_test(tray_test SOURCES src/tray_test.cpp DEPS orvelle_app LABELS tray)

# The real program in the tray: a private network (it listens), a private bus and display.
add_test(NAME tray.program
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24"
                 /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/program/tray_e2e.py $<TARGET_FILE:orvelle>)
set_tests_properties(tray.program PROPERTIES LABELS "tray;window" TIMEOUT 120 RESOURCE_LOCK xvfb)
