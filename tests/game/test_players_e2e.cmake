# The walk compares the server's simulation with the client's reports, so
# the client must keep its frame rate: it runs with no other test beside it
# (on a machine busy with fifteen others, a key change reached the server
# late enough to be snapped back).
set(CRAGMOOR_TEST_PROPERTIES RUN_SERIAL TRUE)
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_players_e2e.cpp mapgen)
unset(CRAGMOOR_TEST_PROPERTIES)
add_dependencies(test_players_e2e cragmoor-server)
