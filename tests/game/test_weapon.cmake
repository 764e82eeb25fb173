# The weapon tests set the clock themselves: their clock_ms() stands in
# for the program's clock, which the library also links.
cragmoor_test(${CMAKE_CURRENT_LIST_DIR}/test_weapon.cpp)
target_link_options(test_weapon PRIVATE -Wl,--allow-multiple-definition)
