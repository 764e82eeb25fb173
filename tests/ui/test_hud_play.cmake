cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_hud_play.cpp)
add_dependencies(test_hud_play cragmoor-server)
