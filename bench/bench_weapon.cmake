# The weapon benchmark sets the clock itself: its clock_ms() stands in for
# the program's clock, which the library also links.
target_link_options(bench_weapon PRIVATE -Wl,--allow-multiple-definition)
