// What the host-call and builder tests share: a user, a registry, and ways
// to look at a folder and to make writing fail.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mkfile/mkfile.h"
#include "platform/program_path.h"
#include "store/database_registry.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"
#include "text/system_path.h"

namespace vistrel::testing {

// The names in a folder, sorted: a failed copy or build must not leave a
// temporary file behind.
inline std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(text::systemPath(folder)))
    names.push_back(text::pathText(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Permission bits as the system keeps them. Windows keeps only whether the
// file is read-only: 0444 or 0666 there, whatever bits were asked for.
inline std::uint32_t fileMode(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = ::GetFileAttributesW(text::systemPath(path).c_str());
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
#else
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
#endif
}

inline void setFileMode(const std::string& path, std::uint32_t mode) {
#ifdef _WIN32
  DWORD attributes = ::GetFileAttributesW(text::systemPath(path).c_str());
  attributes = (mode & 0200) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
  ::SetFileAttributesW(text::systemPath(path).c_str(), attributes);
#else
  ::chmod(path.c_str(), mode);
#endif
}

// What fileMode reads back after setFileMode(mode).
inline std::uint32_t keptMode(std::uint32_t mode) {
#ifdef _WIN32
  return (mode & 0200) ? 0666 : 0444;
#else
  return mode;
#endif
}

// True when this process writes into files whatever their mode (root).
inline bool ignoresFileModes() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// Files written by this process may grow no further than `bytes` while it
// lives, as on a full disk; root ignores folder permissions, but not this.
// Windows has no such limit: tests that need one skip there.
#ifdef _WIN32
inline constexpr bool kCanLimitFileSize = false;
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t) { ADD_FAILURE() << "Windows cannot limit the size of a process's files"; }
};
#else
inline constexpr bool kCanLimitFileSize = true;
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
#endif

// A device every system has.
#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// A named pipe no one writes to, while this lives: a FIFO at `path` on
// Linux, a pipe of that name's last part in the system's pipe folder on
// Windows.
class Pipe {
 public:
#ifdef _WIN32
  explicit Pipe(const std::string& path)
      : path_("\\\\.\\pipe\\" + text::pathText(text::systemPath(path).filename()) +
              std::to_string(::GetCurrentProcessId())),
        server_(::CreateNamedPipeW(text::systemPath(path_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0,
                                   nullptr)) {}
  ~Pipe() { ::CloseHandle(server_); }
#else
  explicit Pipe(const std::string& path) : path_(path) { ::mkfifo(path.c_str(), 0600); }
#endif
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  HANDLE server_;
#endif
};

// Ends this process at once, as a kill does: no destructor, no exit handler.
[[noreturn]] inline void killThisProcess() {
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 137);
#else
  ::raise(SIGKILL);
#endif
  std::abort();
}

// The environment variable through which a test's child learns its part.
inline constexpr const char* kChildArgument = "VISTREL_TEST_CHILD_ARGUMENT";

// Runs `child` with `argument` in a process of its own and waits for it;
// true when it ended by killThisProcess. Linux forks; Windows starts this
// test program again with only the test `childTest` (which calls
// runAsChild), passing `argument` in the environment.
inline bool runChildAndSeeItKilled(const std::string& childTest, const std::string& argument,
                                   const std::function<void(const std::string&)>& child) {
#ifdef _WIN32
  (void)child;
  ::SetEnvironmentVariableW(L"VISTREL_TEST_CHILD_ARGUMENT", text::systemPath(argument).c_str());
  std::wstring command = L"\"" + text::systemPath(platform::runningProgramPath()).wstring() + L"\" --gtest_filter=" +
                         text::systemPath(childTest).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  bool started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"VISTREL_TEST_CHILD_ARGUMENT", nullptr);
  if (!started) return false;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code == 137;
#else
  (void)childTest;
  pid_t pid = ::fork();
  if (pid == 0) {
    child(argument);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#endif
}

// In the test runChildAndSeeItKilled names: runs `child` when this process
// is that child (Windows), and does nothing in a normal run.
inline void runAsChild(const std::function<void(const std::string&)>& child) {
#ifdef _WIN32
  const wchar_t* argument = ::_wgetenv(L"VISTREL_TEST_CHILD_ARGUMENT");
  if (!argument) return;
  child(text::pathText(std::filesystem::path(argument)));
#else
  const char* argument = std::getenv(kChildArgument);
  if (!argument) return;
  child(argument);
#endif
  std::exit(1);
}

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
