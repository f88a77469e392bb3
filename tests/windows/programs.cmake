# Starting programs on Windows: the process facility against a small helper program built here
# (it lies beside the test, where the program look-up searches first), the command lines of the
# firewall, the file manager and the URL handler, the Run value and the elevated start.
add_executable(windows_programs_child ${CMAKE_CURRENT_LIST_DIR}/../os/windows/programs_child.cpp)
target_link_libraries(windows_programs_child PRIVATE orvelle_flags orvelle_os shell32)
orvelle_windows_test(windows_programs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../program/windows/programs_test.cpp
  DEPS orvelle_program)
target_include_directories(windows_programs_test PRIVATE ${PROJECT_SOURCE_DIR}/os/windows)
target_link_libraries(windows_programs_test PRIVATE shell32 advapi32)
add_dependencies(windows_programs_test windows_programs_child)

# orvelle.exe's advertisement, browsed by an independent browser on a virtual interface of the
# private network namespace, and its goodbye when the desktop session ends.
add_test(NAME windows.advertise
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run /usr/bin/python3
                 ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_advertise.py $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.advertise PROPERTIES LABELS "windows;window;network;realtime" TIMEOUT 400
                     RESOURCE_LOCK wine_desktop)
