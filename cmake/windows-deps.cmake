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

# Dear ImGui, the QR code generator and FriBidi ship no build of their own for this:
# compiled here, without our warnings.
include(${CMAKE_CURRENT_LIST_DIR}/imgui.cmake)
orvelle_add_imgui(${ORVELLE_WINDOWS_SOURCES}/imgui)

add_library(orvelle_qrcodegen STATIC ${ORVELLE_WINDOWS_SOURCES}/qrcodegen/cpp/qrcodegen.cpp)
target_include_directories(orvelle_qrcodegen SYSTEM PUBLIC ${ORVELLE_WINDOWS_DEPS}/include)
add_library(PkgConfig::QRCODEGEN ALIAS orvelle_qrcodegen)

# FriBidi's sources come with their tables generated; only its configuration header is made here.
enable_language(C)
set(fribidi_dir ${ORVELLE_WINDOWS_SOURCES}/fribidi)
file(GLOB fribidi_sources ${fribidi_dir}/lib/fribidi*.c)
add_library(orvelle_fribidi STATIC ${fribidi_sources})
file(WRITE ${CMAKE_BINARY_DIR}/fribidi/fribidi-config.h
     "#pragma once\n#define FRIBIDI \"fribidi\"\n#define FRIBIDI_NAME \"GNU FriBidi\"\n"
     "#define FRIBIDI_BUGREPORT \"\"\n#define FRIBIDI_VERSION \"1.0\"\n#define FRIBIDI_MAJOR_VERSION 1\n"
     "#define FRIBIDI_MINOR_VERSION 0\n#define FRIBIDI_MICRO_VERSION 0\n#define FRIBIDI_INTERFACE_VERSION 4\n"
     "#define FRIBIDI_INTERFACE_VERSION_STRING \"4\"\n#define FRIBIDI_SIZEOF_INT 4\n")
target_include_directories(orvelle_fribidi SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/fribidi ${fribidi_dir}/lib)
# Linked statically: no import declarations.
target_compile_definitions(orvelle_fribidi PUBLIC FRIBIDI_LIB_STATIC "FRIBIDI_ENTRY=extern"
                           PRIVATE HAVE_STDLIB_H HAVE_STRING_H HAVE_STRINGIZE)
add_library(PkgConfig::FRIBIDI ALIAS orvelle_fribidi)

if(ORVELLE_TESTS)
  # GoogleTest from the installed sources of libgtest-dev.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # It names its targets GTest::gtest, GTest::gmock and GTest::gtest_main itself.
endif()
