// Runs every saved request and mem: URL fuzz input through the fuzz targets'
// entry points, so that a crash or broken promise the fuzzer once found
// stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "request_fuzz_entry.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const char* folder, void (*run)(const uint8_t*, size_t)) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no saved inputs in " << folder;
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::string bytes = readFile(path);
    EXPECT_NO_THROW(run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
}

TEST(RequestFuzzReplay, SavedRequestsRunCleanly) { replay(REQUEST_FUZZ_REGRESSIONS, vistrel::fuzz::runRequestInput); }

TEST(RequestFuzzReplay, SavedUrlsRunCleanly) { replay(MEM_URL_FUZZ_REGRESSIONS, vistrel::fuzz::runMemUrlInput); }

}  // namespace
