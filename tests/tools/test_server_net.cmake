# The practice server driven over ENet by a small client of the test's own.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_server_net.cpp cragmoor_server)
