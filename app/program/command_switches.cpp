// Reading the command-line switches that start the program as a COM-style server.
#include "app/program/command_switches.h"

#include <array>
#include <utility>

namespace vistrel::app {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool hasCommandSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (const std::string& arg : args)
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && equalsNoCase(std::string_view(arg).substr(1), name))
      return true;
  return false;
}

ServerSwitch findServerSwitch(const std::vector<std::string>& args) {
  constexpr std::array<std::pair<std::string_view, ServerSwitch>, 4> kOrder{{
      {"REGSERVER", ServerSwitch::RegServer},
      {"UNREGSERVER", ServerSwitch::UnregServer},
      {"AUTOMATION", ServerSwitch::Automation},
      {"EMBEDDING", ServerSwitch::Embedding},
  }};
  for (const auto& [name, which] : kOrder)
    if (hasCommandSwitch(args, name)) return which;
  return ServerSwitch::None;
}

}  // namespace vistrel::app
