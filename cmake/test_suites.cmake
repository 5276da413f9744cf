# How test programs become ctest tests on each platform.
include(GoogleTest)

# A GoogleTest program. On Linux ctest lists each of its tests; on Windows
# the whole program is one ctest test run under wine, since a wine start per
# test would cost more than the tests. Extra arguments go to
# gtest_discover_tests.
function(vistrel_gtest_suite target)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    vistrel_windows_test(${target})
  else()
    gtest_discover_tests(${target} ${ARGN})
  endif()
endfunction()

# Marks Windows tests as run under the shared wineserver.
function(vistrel_windows_test)
  if(WIN32)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "VISTREL_WINE_DIR=${VISTREL_WINE_DIR}")
  endif()
endfunction()

if(WIN32)
  add_test(NAME wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --server-start)
  add_test(NAME wine_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --server-stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endif()
