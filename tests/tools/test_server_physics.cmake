cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_server_physics.cpp cragmoor_server)
