# Picture conversion against libswscale as the yardstick. Run with scripts/bench.
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
add_executable(media_bench ${CMAKE_CURRENT_SOURCE_DIR}/media_bench.cpp)
target_link_libraries(media_bench PRIVATE orvelle_flags orvelle_app benchmark::benchmark PkgConfig::SWSCALE)
