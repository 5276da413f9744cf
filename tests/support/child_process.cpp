// The roles child processes can play, by name.
#include "support/child_process.h"

#include <map>
#include <stdexcept>

namespace vistrel::testing {

namespace {

// A function-local static, so roles defined at namespace scope in any file find the map built,
// whatever order static construction takes.
std::map<std::string, ChildRole::Play>& roles() {
  static std::map<std::string, ChildRole::Play> registered;
  return registered;
}

}  // namespace

ChildRole::ChildRole(std::string name, Play play) : name_(std::move(name)), play_(play) {
  // A second role with the same name throws.
  if (!roles().emplace(name_, play_).second) throw std::logic_error("two child roles named " + name_);
}

int ChildRole::runInChild(const std::vector<std::string>& arguments) const {
  return detail::runChild(name_, play_, arguments);
}

std::optional<int> playChildRole(int argc, char** argv) {
  std::vector<std::string> arguments = detail::programArguments(argc, argv);
  // Expected form: program, switch, role name, then the role's arguments; anything else runs the
  // tests.
  if (arguments.size() < 3 || arguments[1] != detail::kChildRoleSwitch) return std::nullopt;
  auto role = roles().find(arguments[2]);
  // An unknown role ends with exit code 127.
  if (role == roles().end()) return 127;
  return role->second({arguments.begin() + 3, arguments.end()});
}

}  // namespace vistrel::testing
