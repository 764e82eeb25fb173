# The practice server driven over ENet by a small client of the test's own.
cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_server_net.cpp cragmoor_server)
