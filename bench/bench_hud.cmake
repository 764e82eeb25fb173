target_link_libraries(bench_hud PRIVATE mapgen)
target_include_directories(bench_hud PRIVATE ${CMAKE_SOURCE_DIR}/tests)
