# Warnings and sanitizers for every target of ours, through one interface library.
add_library(orvelle_flags INTERFACE)
target_compile_options(orvelle_flags INTERFACE -Wall -Wextra)
if(ORVELLE_SANITIZE)
  target_compile_options(orvelle_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvelle_flags INTERFACE -fsanitize=address,undefined)
endif()
if(ORVELLE_FUZZ)
  # clang with libstdc++ 12 needs the concepts level spelled out to offer std::expected.
  target_compile_options(orvelle_flags INTERFACE -fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer
                         -Wno-macro-redefined -D__cpp_concepts=202002L)
  target_link_options(orvelle_flags INTERFACE -fsanitize=address)
endif()
if(ORVELLE_TSAN)
  target_compile_options(orvelle_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orvelle_flags INTERFACE -fsanitize=thread)
endif()

# Adds a library of ours: NAME, its sources, PUBLIC include dir by convention.
function(orvelle_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC orvelle_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
