# LAN games between network namespaces of the test's own, under a private X server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_lan.cpp)
add_dependencies(test_lan cragmoor-server)
