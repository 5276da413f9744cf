// Child processes on Windows: the test program started again with the role
// on its command line, which reaches the child as UTF-16 whatever its text.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "support/child_process.h"

namespace vistrel::testing::detail {

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// One argument as CommandLineToArgvW and the C runtime split it again:
// quoted when it has blanks or quotes, with the backslashes before a quote
// (or before the closing quote) doubled.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring thisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

int runChild(const std::string& name, ChildRole::Play, const std::vector<std::string>& arguments) {
  std::wstring program = thisProgram();
  std::wstring line = quoted(program) + L" " + wide(kChildRoleSwitch) + L" " + quoted(wide(name));
  for (const std::string& argument : arguments) line += L" " + quoted(wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return -1;
  CloseHandle(child.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

std::vector<std::string> programArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page, which cannot hold every name.
  int count = 0;
  wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wideArguments[i]));
  LocalFree(wideArguments);
  return arguments;
}

}  // namespace vistrel::testing::detail
