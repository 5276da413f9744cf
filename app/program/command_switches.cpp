// Reading the command-line switches: those that start the program as a
// COM-style server, those that run an application folder live, and the one
// that hands the window to a WebDriver.
#include "app/program/command_switches.h"

#include <algorithm>
#include <array>
#include <stdexcept>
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

// A lone "-" or "/" is never a switch. Only the one leading sign is stripped and the rest is
// compared whole, so "/regserver" and "-RegServer" both match "REGSERVER", but "--regserver" does
// not, because what is left starts with "-".
bool hasCommandSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (const std::string& arg : args)
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && equalsNoCase(std::string_view(arg).substr(1), name))
      return true;
  return false;
}

ServerSwitch findServerSwitch(const std::vector<std::string>& args) {
  // The table's order decides which switch wins when several are given: with both "/Embedding" and
  // "/RegServer" present, RegServer is returned.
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

bool wantsWebDriver(const std::vector<std::string>& args) {
  // The whole argument must equal "--automation" exactly, letter case included, unlike
  // hasCommandSwitch.
  return std::find(args.begin(), args.end(), "--automation") != args.end();
}

bool wantsInspectorServers(const std::vector<std::string>& args) {
  return wantsWebDriver(args) || std::find(args.begin(), args.end(), "--dev") != args.end();
}

std::optional<DevSwitches> findDevSwitches(const std::vector<std::string>& args) {
  auto dev = std::find(args.begin(), args.end(), "--dev");
  if (dev == args.end()) return std::nullopt;
  // The folder must be the very next argument. "--dev --keep" throws because the next argument
  // starts with '-', and an empty next argument throws too. "--keep" may stand anywhere.
  if (dev + 1 == args.end() || (dev + 1)->empty() || (*(dev + 1))[0] == '-')
    throw std::runtime_error("--dev needs the application folder: vistrel --dev FOLDER [--keep]");
  return DevSwitches{*(dev + 1), std::find(args.begin(), args.end(), "--keep") != args.end()};
}

}  // namespace vistrel::app
