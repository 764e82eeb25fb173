cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_render.cpp mapgen)
