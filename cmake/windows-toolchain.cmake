# Cross-build for 64-bit Windows with Debian's mingw-w64, posix thread model (std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVELLE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVELLE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVELLE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVELLE_MINGW}-windres)

# The libraries built by scripts/windows-deps, then the compiler's own sysroot.
if(NOT ORVELLE_WINDOWS_DEPS)
  set(ORVELLE_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix)
endif()
get_filename_component(ORVELLE_WINDOWS_DEPS ${ORVELLE_WINDOWS_DEPS} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${ORVELLE_WINDOWS_DEPS} /usr/${ORVELLE_MINGW})
set(CMAKE_PREFIX_PATH ${ORVELLE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs beside the exe but the system's: the C++ runtime and winpthreads go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib too: find_library would take the DLL's import library first.
set(ZLIB_LIBRARY /usr/${ORVELLE_MINGW}/lib/libz.a CACHE FILEPATH "zlib, static")
set(ZLIB_INCLUDE_DIR /usr/${ORVELLE_MINGW}/include CACHE PATH "zlib's headers")

# Test executables and build-time tools run under Wine, in the build tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)
