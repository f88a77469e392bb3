add_executable(saving_bench saving_bench.cpp)
target_link_libraries(saving_bench PRIVATE orvelle_flags orvelle_app benchmark::benchmark benchmark::benchmark_main)
