# The waiting screen and the preferences.
orvelle_test(waiting_test SOURCES src/gui/waiting_test.cpp src/gui/prefs_test.cpp DEPS orvelle_gui LABELS waiting)

# The screens in the real window under Xvfb, driven by QA scripts, checked by pixel probes,
# zbarimg, settings.json, code.txt and the autostart entry.
foreach(script waiting_screen prefs_screen)
  add_test(NAME waiting.${script} COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run /usr/bin/python3
                                          ${CMAKE_CURRENT_SOURCE_DIR}/waiting/${script}.py
                                          $<TARGET_FILE:orvelle>)
  set_tests_properties(waiting.${script} PROPERTIES LABELS "window;waiting" TIMEOUT 240 RESOURCE_LOCK xvfb)
endforeach()

# The waiting screen's repaint cadence in the real window (real time, about 5 s).
add_executable(waiting_cadence_test src/gui/waiting_cadence_test.cpp)
target_link_libraries(waiting_cadence_test PRIVATE orvelle_flags orvelle_gui GTest::gtest GTest::gtest_main)
add_test(NAME waiting.cadence COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:waiting_cadence_test>)
set_tests_properties(waiting.cadence PROPERTIES LABELS "window;realtime;waiting" TIMEOUT 120 RESOURCE_LOCK xvfb
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
