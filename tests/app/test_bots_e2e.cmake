# The client against the bots of its bundled server, under a private X server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_bots_e2e.cpp mapgen)
add_dependencies(test_bots_e2e cragmoor-server)
