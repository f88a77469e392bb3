# orvelle.exe's window on Wine's desktop, driven by QA scripts and checked by pixel probes.
# Each script takes the program, the source folder and its Wine prefix, then ARGS.
#   SENDER  the script plays the phone with the Linux build's test sender (the fixture below)
function(orvelle_wine_window_test name script)
  cmake_parse_arguments(ARG "SENDER" "TIMEOUT;PREFIX" "LABELS;ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 400)
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX wine-desktop)
  endif()
  add_test(NAME windows.${name}
           COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../e2e/${script} $<TARGET_FILE:orvelle> ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/${ARG_PREFIX} ${ARG_ARGS})
  set(labels windows window ${ARG_LABELS})
  set_tests_properties(windows.${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
                       RESOURCE_LOCK wine_desktop)
  if(ARG_SENDER)
    set_tests_properties(windows.${name} PROPERTIES FIXTURES_REQUIRED linux_sender)
  endif()
endfunction()

orvelle_wine_window_test(window_qa windows_window_qa.sh)

# The Linux program whose test sender plays the phone below: found, or built once before them.
add_test(NAME windows.linux_sender
         COMMAND bash -c "source \"$1/tests/support/linux_sender.sh\" && linux_sender \"$1\"" linux_sender
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(windows.linux_sender PROPERTIES FIXTURES_SETUP linux_sender TIMEOUT 3600)

# The whole path on Wine, from the listener through pairing and the decoder to the screen,
# against the Linux build's test sender (Wine registers no H.264 encoder for ours), which the
# script finds or builds.
orvelle_wine_window_test(stream_e2e windows_stream.sh SENDER LABELS realtime)

# The window closing while the sender streams, 20 times in a row, each ending clean.
orvelle_wine_window_test(stream_endings windows_stream_endings.sh SENDER LABELS realtime TIMEOUT 900 ARGS 20)

# A log-off or shut-down (WM_ENDSESSION) finishes a running recording.
orvelle_wine_window_test(end_session windows_end_session.sh SENDER LABELS saving realtime)

# Without Media Foundation and the WLAN API (disabled in Wine), as on the N editions and on
# Windows Server: the program starts, exports its icons, shows the waiting screen, and a
# phone's stream ends with the decoder's failure.
orvelle_wine_window_test(without_media windows_without_media.sh SENDER LABELS media)

# Paths outside the ANSI code page: the icon export into "café-日", the configuration folder
# and a screenshot under that name.
orvelle_wine_window_test(paths windows_paths.sh)

# The fonts in prefixes of their own that see none of the host's fonts: the Windows CJK faces
# under their file names for the ten languages, and the first frame before a search through
# 300 installed font files ends.
foreach(mode cjk many)
  orvelle_wine_window_test(fonts_${mode} windows_fonts.sh PREFIX wine-fonts-${mode} TIMEOUT 600 ARGS ${mode})
endforeach()
