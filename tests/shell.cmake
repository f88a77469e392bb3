# The window shell, the QA driver and the application object.
orvelle_test(shell_test SOURCES shell/shell_test.cpp DEPS orvelle_shell)
orvelle_test(qa_test SOURCES qa/script_test.cpp qa/driver_test.cpp qa/app_qa_test.cpp DEPS orvelle_qa orvelle_gui)

# QA scripts against the real window under Xvfb, checked by pixel probes.
add_test(NAME qa.window_scripts
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/qa/window_scripts.sh $<TARGET_FILE:orvelle> ${CMAKE_SOURCE_DIR})
# xvfb-run -a picks its display by a racy scan: window tests take turns.
set_tests_properties(qa.window_scripts PROPERTIES LABELS "window" TIMEOUT 300 RESOURCE_LOCK xvfb)

# The real window under Xvfb (one X server for the whole executable).
add_executable(shell_window_test shell/window_test.cpp)
target_link_libraries(shell_window_test PRIVATE orvelle_flags orvelle_shell GTest::gtest GTest::gtest_main)
# -noreset: the tests open one window after another, which a resetting server would refuse.
add_test(NAME shell.window COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:shell_window_test>)
# The GL driver keeps allocations across glfwInit/glfwTerminate cycles, which LeakSanitizer
# reports as leaks of an unknown module; the program itself runs the cycle once.
set_tests_properties(shell.window PROPERTIES LABELS "window" TIMEOUT 120 RESOURCE_LOCK xvfb
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
