# The Windows build's libraries, under the same target names as the Linux build's, so that
# the rest of the project does not tell them apart. scripts/windows-deps makes the prefix.
if(NOT EXISTS ${ORVELLE_WINDOWS_DEPS}/.built-v2)
  message(FATAL_ERROR "Run scripts/windows-deps first: ${ORVELLE_WINDOWS_DEPS} is not built")
endif()
set(ORVELLE_WINDOWS_SOURCES ${ORVELLE_WINDOWS_DEPS}/../src)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
# The static FreeType reads compressed fonts with zlib; its target does not say so.
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
find_package(PNG REQUIRED)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${ORVELLE_WINDOWS_DEPS}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${ORVELLE_WINDOWS_DEPS}/include)

add_library(PkgConfig::GLFW STATIC IMPORTED)
set_target_properties(PkgConfig::GLFW PROPERTIES IMPORTED_LOCATION ${ORVELLE_WINDOWS_DEPS}/lib/libglfw3.a)
target_include_directories(PkgConfig::GLFW INTERFACE ${ORVELLE_WINDOWS_DEPS}/include)
target_link_libraries(PkgConfig::GLFW INTERFACE gdi32)

# Dear ImGui and the QR code generator ship no build of their own for this: compiled here,
# without our warnings.
set(imgui_dir ${ORVELLE_WINDOWS_SOURCES}/imgui)
add_library(orvelle_imgui STATIC
  ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp ${imgui_dir}/imgui_widgets.cpp
  ${imgui_dir}/misc/cpp/imgui_stdlib.cpp ${imgui_dir}/backends/imgui_impl_opengl3.cpp
  ${imgui_dir}/misc/freetype/imgui_freetype.cpp)
target_include_directories(orvelle_imgui SYSTEM PUBLIC ${imgui_dir} ${imgui_dir}/misc/cpp ${imgui_dir}/misc/freetype)
# The glyphs are rasterised by FreeType, as Debian's build of the library does.
target_link_libraries(orvelle_imgui PUBLIC OpenGL::GL imm32 Freetype::Freetype)
add_library(PkgConfig::IMGUI ALIAS orvelle_imgui)

add_library(orvelle_qrcodegen STATIC ${ORVELLE_WINDOWS_SOURCES}/qrcodegen/cpp/qrcodegen.cpp)
target_include_directories(orvelle_qrcodegen SYSTEM PUBLIC ${ORVELLE_WINDOWS_DEPS}/include)
add_library(PkgConfig::QRCODEGEN ALIAS orvelle_qrcodegen)

if(ORVELLE_TESTS)
  # GoogleTest from the installed sources of libgtest-dev.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # It names its targets GTest::gtest, GTest::gmock and GTest::gtest_main itself.
endif()
