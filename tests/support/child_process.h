// Parts of a test that a child process plays, so that a process can die for
// real in the middle of its work (a crash during a commit) while the test
// goes on in the parent and looks at what the child left behind.
//
// A role is a function registered under a name at namespace scope. On POSIX
// systems the child is a fork that plays it; on Windows, which has no fork,
// it is the test program started again with the role's name and arguments
// on its command line, which its main (child_main.cpp) plays instead of
// running the tests. Either way the role runs in a process of its own with
// nothing but its arguments to go on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vistrel::testing {

class ChildRole {
 public:
  // Plays the role with the arguments it was given; returns the exit code.
  using Play = int (*)(const std::vector<std::string>& arguments);

  ChildRole(std::string name, Play play);

  // Plays the role in a child process and waits for it to end: its exit
  // code, or -1 when it was killed.
  int runInChild(const std::vector<std::string>& arguments) const;

 private:
  std::string name_;
  Play play_;
};

// For the test program's main: plays the role the program was started for
// and answers its exit code, or nothing when it was started to run the tests.
std::optional<int> playChildRole(int argc, char** argv);

namespace detail {

// The command-line switch that names the role, followed by its arguments.
inline constexpr const char* kChildRoleSwitch = "--vistrel-child-role";

// The system's part: starts a child that plays `play` under `name`.
int runChild(const std::string& name, ChildRole::Play play, const std::vector<std::string>& arguments);
// The program's arguments in UTF-8, the program first.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace detail

}  // namespace vistrel::testing
