# The tray icon: the conversion of its picture, the icon itself with the shell's messages
# to it, and the raising of the main window. Both need Wine's desktop: the test runs on a
# virtual X display, in a Wine prefix of its own, so that its desktop is never one that a
# display-less test started first.
add_executable(windows_tray_test ${CMAKE_CURRENT_LIST_DIR}/../os/windows/tray_icon_test.cpp)
target_include_directories(windows_tray_test PRIVATE ${PROJECT_SOURCE_DIR}/os/windows)
target_link_libraries(windows_tray_test PRIVATE orvelle_flags orvelle_os GTest::gtest GTest::gtest_main user32 shell32)
add_test(NAME windows.tray_icon
         COMMAND xvfb-run -a env ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-desktop
                 ${PROJECT_SOURCE_DIR}/scripts/wine-exec $<TARGET_FILE:windows_tray_test>)
set_tests_properties(windows.tray_icon PROPERTIES LABELS "windows;window" TIMEOUT 300 RESOURCE_LOCK wine_desktop)

# The executable's resources, read back by an independent PE reader: the icon group as the
# icon export drew it, the version block with the build number, the manifest, the windowed
# subsystem, the DLLs it imports (none that an edition of Windows may lack) and the stripping.
add_test(NAME windows.resources
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../e2e/windows_resources.py $<TARGET_FILE:orvelle>
                 ${CMAKE_BINARY_DIR}/main/icons/orvelle.ico ${PROJECT_VERSION}
                 ${ORVELLE_BUILD_NUMBER})
set_tests_properties(windows.resources PROPERTIES LABELS "windows")

# Built as a windowed program, the icon export still prints its result line on a redirected
# standard output.
add_test(NAME windows.make_icons_result_line
         COMMAND orvelle --make-icons make-icons-out
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.make_icons_result_line PROPERTIES LABELS "windows" TIMEOUT 300
                     FIXTURES_REQUIRED wine_prefix PASS_REGULAR_EXPRESSION "icons in make-icons-out")
