# The replay test of saved request and mem: URL fuzz inputs, for the normal
# build: every file of regressions/request/ and regressions/mem_url/ goes
# through the fuzz targets' entry points.
add_executable(request_fuzz_replay_test
  ${CMAKE_CURRENT_LIST_DIR}/request_replay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_fuzz_entry.cpp
)
target_include_directories(request_fuzz_replay_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(request_fuzz_replay_test PRIVATE vistrel_app GTest::gtest GTest::gtest_main)
target_compile_definitions(request_fuzz_replay_test PRIVATE
  REQUEST_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/regressions/request"
  MEM_URL_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/regressions/mem_url")
add_test(NAME request_fuzz_replay COMMAND request_fuzz_replay_test)
# A regression that hangs again must fail, not stall the suite.
set_tests_properties(request_fuzz_replay PROPERTIES TIMEOUT 120)
vistrel_windows_test(request_fuzz_replay)
