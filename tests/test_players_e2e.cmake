cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_players_e2e.cpp mapgen)
add_dependencies(test_players_e2e cragmoor-server)
