# The game's menu end to end: the real client in a game of the practice
# server, under a private X server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_game_menu_e2e.cpp mapgen)
add_dependencies(test_game_menu_e2e cragmoor-server)
