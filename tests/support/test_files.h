// Small file helpers for tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// Test paths are UTF-8 texts, on Windows too (where a std::string path
// would be read in the ANSI code page).
inline std::filesystem::path testPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(testPath(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(testPath(path), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void copyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(testPath(from), testPath(to), std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(testPath(to), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // A random name the system does not hand out: mkdtemp exists on Linux
    // only, and create_directory makes it ours alone as mkdtemp would.
    std::random_device random;
    for (;;) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("mkfile-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        std::u8string root = candidate.generic_u8string();
        root_.assign(root.begin(), root.end());
        return;
      }
    }
  }
  ~TempDir() {
    // Windows deletes no read-only file: tests leave some.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testPath(root_), ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(testPath(root_), ec);
  }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};
