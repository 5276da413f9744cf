// What the host-call and builder tests share: a user, a registry, and ways
// to look at a folder and to make writing fail.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mkfile/mkfile.h"
#include "store/database_registry.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace vistrel::testing {

// The names in a folder, sorted: a failed copy or build must not leave a
// temporary file behind.
inline std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t fileMode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Files written by this process may grow no further than `bytes` while it
// lives, as on a full disk; root ignores folder permissions, but not this.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

// A datafile naming its namespace in sys_info, with one stored file whose
// bytes are `marker`, so a registered copy can be told apart.
inline std::string makeDatafile(const std::string& path, const std::string& ns, const std::string& marker) {
  mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
  s.getAs("sys_info[name:S,value:B]").add(mkfile::Row().setString("name", "namespace").setBytes("value", ns));
  s.getAs("box_files[id:I,filename:S,data:B]")
      .add(mkfile::Row().setString("filename", "index.html").setBytes("data", marker));
  s.commit();
  return path;
}

}  // namespace vistrel::testing
