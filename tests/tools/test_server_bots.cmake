# The bots run on fixture worlds through the server library.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_server_bots.cpp cragmoor_server)
