# The Create tab's parts, and the bundled server started as a child process.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_create.cpp)
add_dependencies(test_create cragmoor-server)
