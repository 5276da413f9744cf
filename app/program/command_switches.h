// The switches that let the program double as a COM server.
#pragma once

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

}  // namespace vistrel::app
