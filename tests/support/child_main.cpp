// The main of a test program with child roles (support/child_process.h):
// plays the role it was started for, else runs the tests.
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char** argv) {
  if (std::optional<int> code = vistrel::testing::playChildRole(argc, argv)) return *code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
