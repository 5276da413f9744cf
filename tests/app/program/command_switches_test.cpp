// The start-up switches: which one of several decides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/command_switches.h"

namespace {

using namespace vistrel;

TEST(CommandSwitches, FirstPresentInOrderDecides) {
  using app::ServerSwitch;
  struct Case {
    std::vector<std::string> args;
    ServerSwitch expected;
  };
  for (const Case& c : std::vector<Case>{
           {{"/regserver"}, ServerSwitch::RegServer},
           {{"-REGSERVER"}, ServerSwitch::RegServer},
           {{"/UNREGSERVER", "-RegServer"}, ServerSwitch::RegServer},
           {{"-unregserver"}, ServerSwitch::UnregServer},
           {{"x", "-Embedding", "/automation"}, ServerSwitch::Automation},
           {{"/EMBEDDING"}, ServerSwitch::Embedding},
           {{"regserver", "--regserver", "-regserverx", "/"}, ServerSwitch::None},
           {{}, ServerSwitch::None},
       }) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(app::findServerSwitch(c.args), c.expected) << joined;
  }
}

}  // namespace
