// Small file helpers for tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void copyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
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
        root_ = candidate.generic_string();
        return;
      }
    }
  }
  ~TempDir() { std::filesystem::remove_all(root_); }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};
