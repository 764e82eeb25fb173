cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_network_map.cpp mapgen)
