// The start-up switches: those that let the program double as a COM server,
// the live run of a folder, and control by a WebDriver.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::app {

enum class ServerSwitch { None, RegServer, UnregServer, Automation, Embedding };

// True when one argument is `name` written after "-" or "/", in any letter case.
bool hasCommandSwitch(const std::vector<std::string>& args, std::string_view name);

// The first of REGSERVER, UNREGSERVER, AUTOMATION and EMBEDDING, in that
// order, that is present; None when none is.
ServerSwitch findServerSwitch(const std::vector<std::string>& args);

// `--automation`: a WebDriver (through WebKitWebDriver) drives the window.
// Spelt with two dashes only: `-Automation` and `/Automation` start the COM
// server (ServerSwitch::Automation) instead.
bool wantsWebDriver(const std::vector<std::string>& args);

// `--dev` or `--automation`: a run whose author or WebDriver inspects the
// pages, so the engine's inspector servers stay available.
bool wantsInspectorServers(const std::vector<std::string>& args);

// `--dev FOLDER [--keep]`: runs an application folder as it is, without packing.
struct DevSwitches {
  std::string folder;
  bool keep = false;  // keeps the folder's tables between runs
};

// The --dev switches when present; throws std::runtime_error when --dev names no folder.
std::optional<DevSwitches> findDevSwitches(const std::vector<std::string>& args);

}  // namespace vistrel::app
