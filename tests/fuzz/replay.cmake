# The replay test of saved mkfile fuzz inputs, for the normal build: it runs
# every file of regressions/mkfile/ through the fuzz target's entry point.
add_executable(mkfile_fuzz_replay_test
  ${CMAKE_CURRENT_LIST_DIR}/replay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mkfile_fuzz_entry.cpp
)
target_include_directories(mkfile_fuzz_replay_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mkfile_fuzz_replay_test PRIVATE mkfile GTest::gtest GTest::gtest_main)
target_compile_definitions(mkfile_fuzz_replay_test PRIVATE
  MKFILE_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/regressions/mkfile")
add_test(NAME mkfile_fuzz_replay COMMAND mkfile_fuzz_replay_test)
# A regression that hangs again must fail, not stall the suite.
set_tests_properties(mkfile_fuzz_replay PROPERTIES TIMEOUT 120)
vistrel_windows_test(mkfile_fuzz_replay)
