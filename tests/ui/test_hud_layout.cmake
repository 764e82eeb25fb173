# The HUD's texts in every state at two window sizes, under a private X
# server, with a bundled server started for build mode.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_hud_layout.cpp mapgen)
add_dependencies(test_hud_layout cragmoor-server)
