cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_effects_render.cpp mapgen)
