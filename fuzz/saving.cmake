# The SPS reader, the Annex-B splitter and the recording step over phone bytes.
add_executable(saving_fuzz saving_fuzz.cpp)
target_link_libraries(saving_fuzz PRIVATE orvelle_app)
target_compile_options(saving_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(saving_fuzz PRIVATE -fsanitize=fuzzer)
