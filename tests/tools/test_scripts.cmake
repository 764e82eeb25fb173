# The start scripts, run on copies with stand-in programs (no build, no network).
add_test(NAME scripts_start_and_install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/test_scripts.sh ${CMAKE_SOURCE_DIR})
