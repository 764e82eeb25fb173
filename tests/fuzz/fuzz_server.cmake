# The practice server's parsers need the server library.
target_link_libraries(fuzz_server_proto PRIVATE cragmoor_server)
target_link_libraries(fuzz_server_vxl PRIVATE cragmoor_server)
