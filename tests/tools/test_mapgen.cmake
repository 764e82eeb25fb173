cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_mapgen.cpp mapgen)
