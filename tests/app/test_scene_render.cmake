cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_scene_render.cpp mapgen)
