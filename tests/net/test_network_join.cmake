cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_network_join.cpp mapgen)
add_dependencies(test_network_join cragmoor-server)
