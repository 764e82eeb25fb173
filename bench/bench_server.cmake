# The practice server's load figures need the server library.
target_link_libraries(bench_server PRIVATE cragmoor_server)
