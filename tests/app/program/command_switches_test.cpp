// The start-up switches: which one of several decides.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/program/command_switches.h"

namespace {

using namespace vistrel;

// The switches are checked in a fixed order rather than argument order: with "/UNREGSERVER" before
// "-RegServer", RegServer still wins, and Automation beats an earlier "-Embedding". Either one
// dash or a slash works, in any case, while "--regserver", a bare name, a suffix or a lone slash
// count as none.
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
    // Joined only so a failing case shows all of its arguments.
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(app::findServerSwitch(c.args), c.expected) << joined;
  }
}

// `--automation` is WebDriver control; one dash or a slash is the COM server's switch.
TEST(CommandSwitches, AutomationSpellingsStayApart) {
  using app::ServerSwitch;
  struct Case {
    std::vector<std::string> args;
    ServerSwitch server;
    bool webDriver;
  };
  // "--automation" must match exactly, so "--Automation" and "--automation=1" are neither;
  // "-AUTOMATION" with "--automation" sets both answers at once.
  for (const Case& c : std::vector<Case>{
           {{"--automation"}, ServerSwitch::None, true},
           {{"-Automation"}, ServerSwitch::Automation, false},
           {{"/automation"}, ServerSwitch::Automation, false},
           {{"-AUTOMATION", "--automation"}, ServerSwitch::Automation, true},
           {{"--Automation"}, ServerSwitch::None, false},
           {{"--automation=1", "automation"}, ServerSwitch::None, false},
       }) {
    // Every case here has an argument, so front() is safe for the message.
    EXPECT_EQ(app::findServerSwitch(c.args), c.server) << c.args.front();
    EXPECT_EQ(app::wantsWebDriver(c.args), c.webDriver) << c.args.front();
  }
}

// Only "--dev" with a following name or exact "--automation" asks for them; "/dev", "--dev=notes"
// and "-Automation" do not.
TEST(CommandSwitches, InspectorServersOnlyForALiveRunOrAWebDriver) {
  struct Case {
    std::vector<std::string> args;
    bool wanted;
  };
  for (const Case& c : std::vector<Case>{
           {{"--dev", "notes"}, true},
           {{"--automation"}, true},
           {{}, false},
           {{"-Automation"}, false},
           {{"/dev", "notes"}, false},
           {{"--dev=notes", "--Dev"}, false},
       })
    EXPECT_EQ(app::wantsInspectorServers(c.args), c.wanted) << (c.args.empty() ? "" : c.args.front());
}

// Only the double-dash form counts; "--keep" may come before "--dev", and the folder after it is
// kept whole, spaces included.
TEST(CommandSwitches, DevNamesTheFolderAndKeep) {
  EXPECT_FALSE(app::findDevSwitches({"-dev", "notes"}));
  auto plain = app::findDevSwitches({"--dev", "notes"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->folder, "notes");
  EXPECT_FALSE(plain->keep);
  auto kept = app::findDevSwitches({"--keep", "--dev", "my app"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->folder, "my app");
  EXPECT_TRUE(kept->keep);
  // With no folder, or a switch where the folder should be, the call throws instead of returning
  // nothing.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--dev"}, {"--dev", "--keep"}})
    EXPECT_THROW(app::findDevSwitches(args), std::runtime_error) << args.back();
}

}  // namespace
