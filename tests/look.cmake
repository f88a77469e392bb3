# The look: SVG renderer, rasteriser, application icon and icon export.
orvelle_test(look_test SOURCES src/svg_test.cpp DEPS orvelle_app)
target_include_directories(look_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)

add_test(NAME program.make_icons COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/program/make_icons.sh $<TARGET_FILE:orvelle>)
set_tests_properties(program.make_icons PROPERTIES TIMEOUT 120)
orvelle_test(look_gui_test SOURCES src/gui/palette_test.cpp src/gui/icons_test.cpp src/gui/font_setup_test.cpp
             src/gui/widgets_test.cpp
             DEPS orvelle_gui)
target_include_directories(look_gui_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
orvelle_test(look_core_test SOURCES core/fonts_test.cpp DEPS orvelle_core)

# Korean, Japanese and Chinese text in the real window under Xvfb.
add_executable(look_text_window src/gui/text_window_test.cpp)
target_link_libraries(look_text_window PRIVATE orvelle_flags orvelle_gui)
add_test(NAME look.text_window COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:look_text_window>)
set_tests_properties(look.text_window PROPERTIES LABELS "window" TIMEOUT 120)
