# The client hosting games on its bundled server, under a private X server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_create_e2e.cpp)
add_dependencies(test_create_e2e cragmoor-server)
