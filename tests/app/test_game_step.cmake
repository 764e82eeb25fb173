# The game step test sets the clock itself: its clock_ms() stands in for
# the program's clock, which the library also links.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_game_step.cpp)
target_link_options(test_game_step PRIVATE -Wl,--allow-multiple-definition)
