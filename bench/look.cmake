# Drawing the look: SVG rendering and widget geometry.
add_executable(look_bench ${CMAKE_CURRENT_SOURCE_DIR}/look_bench.cpp)
target_link_libraries(look_bench PRIVATE orvelle_flags orvelle_gui benchmark::benchmark)
