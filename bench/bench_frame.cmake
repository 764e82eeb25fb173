target_link_libraries(bench_frame PRIVATE mapgen)
target_include_directories(bench_frame PRIVATE ${CMAKE_SOURCE_DIR}/tests)
