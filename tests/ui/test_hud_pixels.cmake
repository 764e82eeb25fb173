cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_hud_pixels.cpp mapgen)
