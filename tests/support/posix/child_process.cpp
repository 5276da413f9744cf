// Child processes on POSIX systems: a fork plays the role.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/child_process.h"

namespace vistrel::testing::detail {

int runChild(const std::string&, ChildRole::Play play, const std::vector<std::string>& arguments) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 2;
    try {
      code = play(arguments);
    } catch (...) {
    }
    std::_Exit(code);  // neither the parent's exit handlers nor its buffered output
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vistrel::testing::detail
