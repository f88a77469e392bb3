# The window shell, the QA driver and the application object.
orvelle_test(shell_test SOURCES shell/shell_test.cpp DEPS orvelle_shell)
orvelle_test(qa_test SOURCES qa/script_test.cpp qa/driver_test.cpp qa/app_qa_test.cpp DEPS orvelle_qa orvelle_gui)

# QA scripts against the real window under Xvfb, checked by pixel probes.
add_test(NAME qa.window_scripts
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/qa/window_scripts.sh $<TARGET_FILE:orvelle> ${CMAKE_SOURCE_DIR})
set_tests_properties(qa.window_scripts PROPERTIES LABELS "window" TIMEOUT 300)
