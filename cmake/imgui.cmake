# Dear ImGui, compiled by the project on both systems from Debian's source package: with
# 32-bit characters (Debian's own build has 16), so that emoji and every other character
# above U+FFFF can be drawn. Without our warnings.
function(orvelle_add_imgui dir)
  add_library(orvelle_imgui STATIC
    ${dir}/imgui.cpp ${dir}/imgui_draw.cpp ${dir}/imgui_tables.cpp ${dir}/imgui_widgets.cpp
    ${dir}/misc/cpp/imgui_stdlib.cpp ${dir}/backends/imgui_impl_opengl3.cpp
    ${dir}/misc/freetype/imgui_freetype.cpp)
  target_include_directories(orvelle_imgui SYSTEM PUBLIC ${dir} ${dir}/misc/cpp ${dir}/misc/freetype ${dir}/backends)
  target_compile_definitions(orvelle_imgui PUBLIC IMGUI_USE_WCHAR32)
  # The glyphs are rasterised by FreeType.
  target_link_libraries(orvelle_imgui PUBLIC OpenGL::GL Freetype::Freetype ${CMAKE_DL_LIBS})
  if(WIN32)
    target_link_libraries(orvelle_imgui PUBLIC imm32)
  endif()
  add_library(PkgConfig::IMGUI ALIAS orvelle_imgui)
endfunction()
