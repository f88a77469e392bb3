add_executable(tray_driver os/tray_driver.cpp)
target_link_libraries(tray_driver PRIVATE orvelle_flags orvelle_os)
add_test(NAME tray.bus COMMAND dbus-run-session -- ${CMAKE_CURRENT_SOURCE_DIR}/os/tray_bus_test.py $<TARGET_FILE:tray_driver>)
set_tests_properties(tray.bus PROPERTIES TIMEOUT 60 LABELS "tray")
