target_link_libraries(bench_join PRIVATE cragmoor_server mapgen)
target_include_directories(bench_join PRIVATE ${CMAKE_SOURCE_DIR}/tests)
