cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_player_draw.cpp mapgen)
