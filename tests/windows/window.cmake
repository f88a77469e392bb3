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

# The window closing while the sender streams, 20 times in a row, each ending clean.
add_test(NAME windows.stream_endings
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_stream_endings.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop 20)
set_tests_properties(windows.stream_endings PROPERTIES LABELS "windows;window;realtime" TIMEOUT 900
                     RESOURCE_LOCK wine_desktop FIXTURES_REQUIRED linux_sender)

# A log-off or shut-down (WM_ENDSESSION) finishes a running recording.
add_test(NAME windows.end_session
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_end_session.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.end_session PROPERTIES LABELS "windows;window;saving;realtime" TIMEOUT 400
                     RESOURCE_LOCK wine_desktop FIXTURES_REQUIRED linux_sender)

# Without Media Foundation and the WLAN API (disabled in Wine), as on the N editions and on
# Windows Server: the program starts, exports its icons, shows the waiting screen, and a
# phone's stream ends with the decoder's failure.
add_test(NAME windows.without_media
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_without_media.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.without_media PROPERTIES LABELS "windows;window;media" TIMEOUT 400
                     RESOURCE_LOCK wine_desktop FIXTURES_REQUIRED linux_sender)

# Paths outside the ANSI code page: the icon export into "café-日", the configuration folder
# and a screenshot under that name.
add_test(NAME windows.paths
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_paths.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/wine-desktop)
set_tests_properties(windows.paths PROPERTIES LABELS "windows;window" TIMEOUT 400 RESOURCE_LOCK wine_desktop)

# The fonts in prefixes of their own that see none of the host's fonts: the Windows CJK faces
# under their file names for the ten languages, and the first frame before a search through
# 300 installed font files ends.
foreach(mode cjk many)
  add_test(NAME windows.fonts_${mode}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_fonts.sh $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/wine-fonts-${mode} ${mode})
  set_tests_properties(windows.fonts_${mode} PROPERTIES LABELS "windows;window" TIMEOUT 600 RESOURCE_LOCK wine_desktop)
endforeach()
