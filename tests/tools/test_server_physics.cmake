cragmoor_test(${CMAKE_CURRENT_SOURCE_DIR}/test_server_physics.cpp cragmoor_server)
