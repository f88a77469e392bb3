# The main view, header bar and showing screen.
orvelle_test(screens_test SOURCES src/gui/screens_test.cpp DEPS orvelle_gui LABELS screens)

# The screens in the real window under Xvfb, driven by QA scripts and read back by pixel probes.
# The window listens on port 7100 once the firewall question is answered: private network only.
foreach(script firewall_screen settings_view showing_screen header_bar)
  add_test(NAME screens.${script}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run /usr/bin/python3
                   ${CMAKE_CURRENT_SOURCE_DIR}/screens/${script}.py $<TARGET_FILE:orvelle>)
  set_tests_properties(screens.${script} PROPERTIES LABELS "window;screens" TIMEOUT 240 RESOURCE_LOCK xvfb)
endforeach()

# Showing a saved file in the file manager, with recording stand-ins on PATH.
orvelle_test(screens_os_test SOURCES os/file_manager_test.cpp DEPS orvelle_os LABELS screens)
