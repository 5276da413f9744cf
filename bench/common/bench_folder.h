// What the benchmarks that make their own files share: the folder they make
// them in, and bytes no layer below can compress.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

// $VISTREL_BENCH_DIR/<name>, or else a fresh folder under the temporary
// folder; removed with everything in it when the benchmark ends.
class BenchFolder {
 public:
  explicit BenchFolder(const std::string& name) {
    namespace fs = std::filesystem;
    if (const char* chosen = std::getenv("VISTREL_BENCH_DIR")) {
      dir_ = fs::path(chosen) / name;
      fs::create_directories(dir_);
    } else {
      std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder under the temporary folder");
      dir_ = pattern;
    }
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  std::string path(const std::string& file) const { return (dir_ / file).string(); }

 private:
  std::filesystem::path dir_;
};

inline std::string randomBytes(std::mt19937_64& rng, uint32_t size) {
  std::string out(size, '\0');
  for (uint32_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word = rng();
    std::memcpy(out.data() + i, &word, 8);
  }
  return out;
}
