target_link_libraries(bench_map PRIVATE mapgen)
