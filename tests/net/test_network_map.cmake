cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_network_map.cpp mapgen)
