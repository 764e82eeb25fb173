cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_scene_render.cpp mapgen)
