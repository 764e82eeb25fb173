# Build mode end to end: the real client hosting a build-mode game, under a
# private X server, and the practice server serving the saved map.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_build_e2e.cpp)
add_dependencies(test_build_e2e cragmoor-server)
