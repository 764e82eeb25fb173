target_link_libraries(bench_chunk PRIVATE mapgen)
target_link_libraries(bench_chunk_render PRIVATE mapgen)
target_include_directories(bench_chunk_render PRIVATE ${CMAKE_SOURCE_DIR}/tests)
