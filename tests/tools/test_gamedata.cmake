# The game data tests read the run folder and run the generator themselves.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_gamedata.cpp)
target_compile_definitions(test_gamedata PRIVATE CRAGMOOR_GAMEDATA_TOOL="$<TARGET_FILE:cragmoor_gamedata>")
add_dependencies(test_gamedata gamedata)
