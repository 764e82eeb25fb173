cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_hud_pixels.cpp mapgen)
