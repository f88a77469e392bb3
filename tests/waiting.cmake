# The waiting screen and the preferences.
orvelle_test(waiting_test SOURCES src/gui/waiting_test.cpp src/gui/prefs_test.cpp DEPS orvelle_gui LABELS waiting)

# The screens in the real window under Xvfb, driven by QA scripts, checked by pixel probes,
# zbarimg, settings.json, code.txt and the autostart entry.
foreach(script waiting_screen prefs_screen)
  add_test(NAME waiting.${script} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/waiting/${script}.py
                                          $<TARGET_FILE:orvelle>)
  set_tests_properties(waiting.${script} PROPERTIES LABELS "window;waiting" TIMEOUT 240)
endforeach()
