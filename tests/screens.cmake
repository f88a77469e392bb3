# The main view, header bar and showing screen.
orvelle_test(screens_test SOURCES src/gui/screens_test.cpp DEPS orvelle_gui LABELS screens)

# The screens in the real window under Xvfb, driven by QA scripts and read back by pixel probes.
foreach(script firewall_screen settings_view showing_screen)
  add_test(NAME screens.${script} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/screens/${script}.py
                                          $<TARGET_FILE:orvelle>)
  set_tests_properties(screens.${script} PROPERTIES LABELS "window;screens" TIMEOUT 240)
endforeach()
