# The practice server's codec and map tests link the server library.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_server.cpp cragmoor_server)
