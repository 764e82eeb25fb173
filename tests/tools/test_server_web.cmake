# The practice server's HTTP service and datagram answers, fetched with the client's own modules.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_server_web.cpp cragmoor_server)
