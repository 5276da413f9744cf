// The pack tests' folders and the checks they share across the files of
// tests/tools (pack_test.cpp, and posix/pack_test.cpp for what Windows has
// no counterpart of).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack_folder.h"
#include "support/test_files.h"

namespace pack_fixture {

namespace fs = std::filesystem;
using vistrel::tools::packFolder;

inline std::string pack(const std::string& folder, const std::string& output, const std::string& manifest = "") {
  packFolder({folder, output, manifest, nullptr});
  return readBytes(output);
}

// The message packFolder stops with, or "" when it succeeds.
inline std::string packError(const std::string& folder, const std::string& output, const std::string& manifest = "") {
  try {
    packFolder({folder, output, manifest, nullptr});
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

inline std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  writeBytes(path, text);
}

inline const std::string kPlainManifest = R"({"homeurl": "index.html", "namespace": "t"})";

// A folder "app" with a page and the manifest, and an empty folder "out" for
// the output; returns the folder's path.
inline std::string makeApp(const TempDir& dir, const std::string& manifest = kPlainManifest) {
  std::string folder = dir.path("app");
  writeText(folder + "/index.html", "<p>hi</p>");
  writeText(folder + "/vistrel.json", manifest);
  fs::create_directories(dir.path("out"));
  return folder;
}

// Makes a symbolic link at `link`; false where the system makes none (the
// C++ library mingw-w64 ships does not), so the test can skip.
inline bool makeLink(const std::string& target, const std::string& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec == std::errc::function_not_supported) return false;
  if (ec) throw fs::filesystem_error("cannot make a link", target, link, ec);
  return true;
}

// A folder the pack refuses (pack_test.cpp runs the cases).
struct FolderCase {
  const char* name;
  // Spoils the folder; false where the system cannot make what the case needs.
  std::function<bool(const std::string& folder)> arrange;
  const char* message;  // a part of the error
};

class BadFolder : public ::testing::TestWithParam<FolderCase> {};

}  // namespace pack_fixture
