# The weapon benchmark sets the clock itself: its window_time() stands in for
# the window's, which the library also links.
target_link_options(bench_weapon PRIVATE -Wl,--allow-multiple-definition)
