// The running program's path: this test program's own file, from any folder.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/program_path.h"
#include "text/system_path.h"

namespace {

namespace fs = std::filesystem;
using vistrel::platform::runningProgramPath;
using vistrel::text::pathText;
using vistrel::text::systemPath;

constexpr const char* kAnswerFile = "VISTREL_PROGRAM_PATH_ANSWER";

// Starts `program` with only the test that writes its path and waits.
bool runCopy(const fs::path& program, const fs::path& answer) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(L"VISTREL_PROGRAM_PATH_ANSWER", answer.c_str());
  std::wstring command = L"\"" + program.wstring() + L"\" --gtest_filter=ProgramPath.WriteItsPath";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The long form of the name: plain names stop at MAX_PATH characters.
  std::wstring application = L"\\\\?\\" + program.wstring();
  bool started = ::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process);
  ::SetEnvironmentVariableW(L"VISTREL_PROGRAM_PATH_ANSWER", nullptr);
  if (!started) return false;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
#else
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kAnswerFile, answer.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "--gtest_filter=ProgramPath.WriteItsPath", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

// The copy's part: writes the path it finds for itself.
TEST(ProgramPath, WriteItsPath) {
#ifdef _WIN32
  const wchar_t* answer = ::_wgetenv(L"VISTREL_PROGRAM_PATH_ANSWER");
#else
  const char* answer = std::getenv(kAnswerFile);
#endif
  if (!answer) return;
  std::ofstream(fs::path(answer), std::ios::binary) << runningProgramPath();
}

TEST(ProgramPath, NamesThisProgramsFile) {
  std::string path = runningProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::is_regular_file(systemPath(path))) << path;
  EXPECT_TRUE(systemPath(path).is_absolute()) << path;
}

// A program copied into a deep folder with Chinese characters and spaces
// still finds its own file. (Deeper than MAX_PATH would be better, but wine
// starts no program from there.)
TEST(ProgramPath, FromADeepFolderWithChineseCharactersAndSpaces) {
  fs::path root = fs::temp_directory_path() / ("program-path-" + std::to_string(std::random_device()()));
  fs::path folder = root;
  while (folder.native().size() < 230) folder /= systemPath("程序 所在的 文件夹");
  fs::create_directories(folder);
  fs::path copy = folder / systemPath("测试 程序.exe");
  fs::copy_file(systemPath(runningProgramPath()), copy);
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  fs::path answer = root / "answer.txt";
  ASSERT_TRUE(runCopy(copy, answer));
  std::ifstream in(answer, std::ios::binary);
  std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(found, pathText(copy));
  in.close();
  fs::remove_all(root);
}

}  // namespace
