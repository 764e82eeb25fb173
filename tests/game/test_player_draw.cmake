cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_player_draw.cpp mapgen)
