# The grenade tests set the clock themselves: their clock_ms() stands in
# for the program's clock, which the library also links.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_grenade.cpp)
target_link_options(test_grenade PRIVATE -Wl,--allow-multiple-definition)
