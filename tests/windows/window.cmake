# orvelle.exe's window on Wine's desktop, driven by QA scripts and checked by pixel probes.
add_test(NAME windows.window_qa
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_window_qa.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.window_qa PROPERTIES LABELS "windows;window" TIMEOUT 400 RESOURCE_LOCK wine_desktop)

# The Linux program whose test sender plays the phone below: found, or built once before them.
add_test(NAME windows.linux_sender
         COMMAND bash -c "source \"$1/tests/support/linux_sender.sh\" && linux_sender \"$1\"" linux_sender
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(windows.linux_sender PROPERTIES FIXTURES_SETUP linux_sender TIMEOUT 3600)

# The whole path on Wine, from the listener through pairing and the decoder to the screen,
# against the Linux build's test sender (Wine registers no H.264 encoder for ours), which the
# script finds or builds.
add_test(NAME windows.stream_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_stream.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.stream_e2e PROPERTIES LABELS "windows;window;realtime" TIMEOUT 400
                     RESOURCE_LOCK wine_desktop FIXTURES_REQUIRED linux_sender)

# A log-off or shut-down (WM_ENDSESSION) finishes a running recording.
add_test(NAME windows.end_session
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_end_session.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.end_session PROPERTIES LABELS "windows;window;saving;realtime" TIMEOUT 400
                     RESOURCE_LOCK wine_desktop FIXTURES_REQUIRED linux_sender)
