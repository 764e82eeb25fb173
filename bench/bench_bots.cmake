# The bots benchmark drives the server library.
target_link_libraries(bench_bots PRIVATE cragmoor_server)
