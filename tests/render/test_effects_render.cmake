cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_effects_render.cpp mapgen)
