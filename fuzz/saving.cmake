# The recording step fed arbitrary access units, writing into memory.
orvelle_fuzz(fuzz_recording SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/saving_fuzz.cpp DEPS orvelle_app)
orvelle_fuzz_run(fuzz_recording ${CMAKE_SOURCE_DIR}/fuzz/seeds/fuzz_recording)
