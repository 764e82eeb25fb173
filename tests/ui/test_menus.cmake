# The client's menus against the practice server, under a private X server.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_menus.cpp mapgen)
add_dependencies(test_menus cragmoor-server)
