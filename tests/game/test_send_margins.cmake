# A minute of builds and digs through a lossy relay to the practice server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_send_margins.cpp)
add_dependencies(test_send_margins cragmoor-server)
