# Screenshots, recordings and the checked file writer. The recordings are checked with
# ffprobe and ffmpeg, which also make the H.264 streams at test time.
add_library(saving_test_support STATIC src/saving/test_support.cpp)
target_link_libraries(saving_test_support PUBLIC orvelle_flags orvelle_os nlohmann_json::nlohmann_json fmt::fmt)
target_include_directories(saving_test_support PUBLIC src/saving ${PROJECT_SOURCE_DIR}/fuzz)

orvelle_test(saving_test
             SOURCES src/saving/mp4_test.cpp src/saving/recording_test.cpp src/saving/screenshot_test.cpp
                     src/saving/file_writer_test.cpp src/saving/fuzz_run_test.cpp ${PROJECT_SOURCE_DIR}/fuzz/saving_fuzz.cpp
             DEPS orvelle_app saving_test_support
             LABELS saving)

add_executable(saving_clock_test src/saving/clock_test.cpp)
target_link_libraries(saving_clock_test PRIVATE orvelle_flags orvelle_app GTest::gtest GTest::gtest_main)
foreach(zone "UTC0" "CET-1CEST,M3.5.0,M10.5.0/3" "<-0330>3:30")
  string(MAKE_C_IDENTIFIER "${zone}" zone_name)
  add_test(NAME saving.local_timestamp.${zone_name} COMMAND saving_clock_test)
  set_tests_properties(saving.local_timestamp.${zone_name} PROPERTIES ENVIRONMENT "TZ=${zone}" LABELS saving)
endforeach()

add_executable(saving_termination_helper src/saving/termination_main.cpp)
target_link_libraries(saving_termination_helper PRIVATE orvelle_flags orvelle_app saving_test_support)
add_test(NAME program.recording_on_signal
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/program/recording_on_signal.sh $<TARGET_FILE:saving_termination_helper>)
set_tests_properties(program.recording_on_signal PROPERTIES LABELS saving TIMEOUT 120)
