// Runs every saved fuzz input through the fuzz target's entry point, so that a
// crash or broken promise the fuzzer once found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mkfile_fuzz_entry.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MkfileFuzzReplay, SavedInputsRunCleanly) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(MKFILE_FUZZ_REGRESSIONS))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no saved inputs in " << MKFILE_FUZZ_REGRESSIONS;
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::string bytes = readFile(path);
    EXPECT_NO_THROW(vistrel::fuzz::runMkfileInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
}

}  // namespace
