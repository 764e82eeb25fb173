cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_network_join.cpp mapgen)
add_dependencies(test_network_join cragmoor-server)
