// The calls on the host program: window, folder, identifier and file copy.
#include <gtest/gtest.h>

#include <functional>

#include <json/reader.h>

#include "builder/standalone_builder.h"
#include "host_support.h"
#include "script/host_calls.h"
#include "script/request.h"

namespace {

using vistrel::platform::WindowState;
using vistrel::testing::fileMode;
using vistrel::testing::folderNames;
using Handler = std::string (*)(const Json::Value&, const vistrel::script::ScriptContext&);

// The parse result is not checked, so every request text given here must be valid JSON.
Json::Value parse(const std::string& json) {
  Json::Value v;
  Json::Reader().parse(json, v);
  return v;
}

// registry and context are built from ui and codePage, so they must stay declared after them,
// because members are initialised in declaration order.
class HostCalls : public ::testing::Test {
 protected:
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  vistrel::store::DatabaseRegistry registry{ui, codePage};
  vistrel::script::ScriptContext context{registry, ui, codePage};
  TempDir dir;
};

// appscreen toggles Normal and Maximized but leaves Minimized alone. appcaption sets the caption,
// empties it when the member is missing, and writes boolean true as "true". getCaption answers
// with the current caption. appexit only requests a close, and appid answers "0" and changes
// nothing.
TEST_F(HostCalls, WindowCallsAnswerAndChangeTheWindow) {
  struct Case {
    const char* name;
    Handler call;
    std::string request;
    WindowState before, after;
    std::string answer, caption;
    bool closes;
  } cases[] = {
      {"appscreen maximises", vistrel::script::sysutilAppscreen, "{}", WindowState::Normal, WindowState::Maximized,
       "OK", "old", false},
      {"appscreen restores", vistrel::script::sysutilAppscreen, "{}", WindowState::Maximized, WindowState::Normal, "OK",
       "old", false},
      {"appscreen leaves minimised", vistrel::script::sysutilAppscreen, "{}", WindowState::Minimized,
       WindowState::Minimized, "OK", "old", false},
      {"appcaption sets", vistrel::script::sysutilAppcaption, R"({"caption":"Notes 笔记"})", WindowState::Normal,
       WindowState::Normal, "OK", "Notes 笔记", false},
      {"appcaption without caption empties", vistrel::script::sysutilAppcaption, "{}", WindowState::Normal,
       WindowState::Normal, "OK", "", false},
      {"appcaption true", vistrel::script::sysutilAppcaption, R"({"caption":true})", WindowState::Normal,
       WindowState::Normal, "OK", "true", false},
      {"getCaption", vistrel::script::sysutilGetCaption, "{}", WindowState::Maximized, WindowState::Maximized, "old",
       "old", false},
      {"appexit", vistrel::script::sysutilAppexit, "{}", WindowState::Normal, WindowState::Normal, "OK", "old", true},
      {"appid", vistrel::script::sysutilAppid, R"({"appid":"7"})", WindowState::Normal, WindowState::Normal, "0", "old",
       false},
  };
  for (const Case& c : cases) {
    // Every case shares one fixture, so window state, caption and the close flag are reset;
    // otherwise one case's changes would carry into the next.
    ui.state = c.before;
    ui.windowCaption = "old";
    ui.closeRequested = false;
    EXPECT_EQ(c.call(parse(c.request), context), c.answer) << c.name;
    EXPECT_EQ(ui.state, c.after) << c.name;
    EXPECT_EQ(ui.windowCaption, c.caption) << c.name;
    EXPECT_EQ(ui.closeRequested, c.closes) << c.name;
  }
  // No window call may show a message or open a dialog.
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(HostCalls, AppscreenTwiceReturnsToNormal) {
  // A null Json::Value is enough, since appscreen reads no request member.
  vistrel::script::sysutilAppscreen(Json::Value(), context);
  EXPECT_EQ(ui.state, WindowState::Maximized);
  vistrel::script::sysutilAppscreen(Json::Value(), context);
  EXPECT_EQ(ui.state, WindowState::Normal);
}

TEST_F(HostCalls, CaptionOfTheWrongKindChangesNothing) {
  ui.windowCaption = "kept";
  // A number caption throws RequestError before the caption is touched, so "kept" remains.
  EXPECT_THROW(vistrel::script::sysutilAppcaption(parse(R"({"caption":5})"), context), vistrel::script::RequestError);
  EXPECT_EQ(ui.windowCaption, "kept");
}

// The answer is the program's folder with its trailing separator. A path that already ends in a
// separator comes back unchanged, and a bare name with no separator gives "". On Windows,
// backslashes, forward slashes and a drive root ("C:\\") are covered.
TEST_F(HostCalls, ApppathIsTheProgramFolderWithItsSlash) {
  struct Case {
    std::string program, folder;
  } cases[] = {
      {"/opt/apps/tool/run", "/opt/apps/tool/"},
      {"/run", "/"},
      {"/opt/apps/tool/", "/opt/apps/tool/"},
      {"run", ""},
#ifdef _WIN32
      {"C:\\Apps\\工具 一\\run.exe", "C:\\Apps\\工具 一\\"},
      {"C:/Apps/run.exe", "C:/Apps/"},
      {"C:\\run.exe", "C:\\"},
#endif
  };
  for (const Case& c : cases) {
    ui.program = c.program;
    EXPECT_EQ(vistrel::script::sysutilApppath(Json::Value(), context), c.folder) << c.program;
  }
}

class CopyFile : public HostCalls {
 protected:
  // Runs before each CopyFile test and writes a fresh "notes.txt" holding "new text", which a
  // successful copy must reproduce.
  void SetUp() override {
    source = dir.path("notes.txt");
    writeBytes(source, "new text");
  }

  // An empty destination makes the call ask through a save dialog, which receives dlgTitle,
  // fileFilter and fileDefaultExt from this request.
  std::string copy(const std::string& destination, const std::string& from) {
    Json::Value request;
    request["function"] = "sysutil_copyfile";
    request["dest"] = destination;
    request["source"] = from;
    request["dlgTitle"] = "Save copy";
    request["fileFilter"] = "Text|*.txt";
    request["fileDefaultExt"] = "*.txt";
    return vistrel::script::sysutilCopyfile(request, context);
  }

  std::string source;
};

// A cancelled dialog answers S_FALSE with no message, even when the source is missing. A missing
// file, a folder or an empty path as the source gives the "not found" message with that path. The
// same file under a different case is refused with its own message. A destination in a missing
// folder, or one that is itself a folder, fails silently.
TEST_F(CopyFile, AnswersAndMessages) {
  writeBytes(dir.path("UPPER.TXT"), "upper");
  std::filesystem::create_directory(dir.path("folder"));
  struct Case {
    const char* name;
    std::string dest, source;
    std::vector<std::string> dialog;  // answers; "" cancels
    std::string answer, message;
    std::string copied;  // the path that must now hold "new text"
  } cases[] = {
      {"given destination", dir.path("copy.txt"), source, {}, dir.path("copy.txt"), "", dir.path("copy.txt")},
      {"asked destination", "", source, {dir.path("asked.txt")}, dir.path("asked.txt"), "", dir.path("asked.txt")},
      {"dialog cancelled", "", source, {""}, "S_FALSE", "", ""},
      // The dialog comes first, so a missing source is only noticed after it.
      {"cancelled before the missing source", "", dir.path("none.txt"), {""}, "S_FALSE", "", ""},
      {"missing source",
       "",
       dir.path("none.txt"),
       {dir.path("x.txt")},
       "S_FALSE",
       "未发现文件 " + dir.path("none.txt"),
       ""},
      {"folder as source",
       dir.path("y.txt"),
       dir.path("folder"),
       {},
       "S_FALSE",
       "未发现文件 " + dir.path("folder"),
       ""},
      {"empty source", dir.path("y.txt"), "", {}, "S_FALSE", "未发现文件 ", ""},
      {"same file ignoring case",
       dir.path("upper.txt"),
       dir.path("UPPER.TXT"),
       {},
       "S_FALSE",
       "源文件和目标文件不能相同",
       ""},
      {"destination in a missing folder", dir.path("nowhere/copy.txt"), source, {}, "S_FALSE", "", ""},
      {"destination is a folder", dir.path("folder"), source, {}, "S_FALSE", "", ""},
  };
  for (const Case& c : cases) {
    // Dialog answers are queued before the call, and messages and dialogs are cleared so each case
    // checks only its own.
    for (const std::string& answer : c.dialog) ui.answerDialog(answer);
    ui.messages.clear();
    ui.dialogs.clear();
    // Listings before and after show that a failed or cancelled copy adds nothing, while a success
    // adds exactly one entry (for example "copy.txt").
    std::vector<std::string> before = folderNames(dir.path(""));
    EXPECT_EQ(copy(c.dest, c.source), c.answer) << c.name;
    if (c.message.empty())
      EXPECT_TRUE(ui.messages.empty()) << c.name;
    else
      EXPECT_EQ(ui.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(ui.dialogs.size(), c.dialog.size()) << c.name;
    std::vector<std::string> after = folderNames(dir.path(""));
    if (c.copied.empty()) {
      EXPECT_EQ(after, before) << c.name;
    } else {
      EXPECT_EQ(readBytes(c.copied), "new text") << c.name;
      EXPECT_EQ(after.size(), before.size() + 1) << c.name;
    }
  }
  // Copying onto "folder" placed nothing inside it, and the case-insensitive same-file refusal
  // left UPPER.TXT untouched.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("folder")));
  EXPECT_EQ(readBytes(dir.path("UPPER.TXT")), "upper");
}

// The dialog must be a Save dialog, carrying the page's title, filter and default extension
// unchanged.
TEST_F(CopyFile, DialogGetsThePagesTexts) {
  ui.answerDialog(dir.path("asked.txt"));
  copy("", source);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].kind, vistrel::testing::ScriptedUserInterface::DialogKind::Save);
  EXPECT_EQ(ui.dialogs[0].title, "Save copy");
  EXPECT_EQ(ui.dialogs[0].filter, "Text|*.txt");
  EXPECT_EQ(ui.dialogs[0].defaultExtension, "*.txt");
}

// The older text is longer than "new text", so any leftover tail would show. The destination's
// 0640 mode must survive, checked through keptMode.
TEST_F(CopyFile, ReplacesAnExistingDestinationKeepingItsMode) {
  std::string destination = dir.path("copy.txt");
  writeBytes(destination, "an older and longer text");
  vistrel::testing::setFileMode(destination, 0640);
  EXPECT_EQ(copy(destination, source), destination);
  EXPECT_EQ(readBytes(destination), "new text");
  EXPECT_EQ(fileMode(destination), vistrel::testing::keptMode(0640));
}

// A fresh destination gets the source mode passed through maskedMode. A read-only source (0444)
// still copies.
TEST_F(CopyFile, NewDestinationTakesTheSourceModeUnderTheUmask) {
  for (std::uint32_t mode : {0755u, 0444u}) {
    vistrel::testing::setFileMode(source, mode);
    std::string destination = dir.path("tool" + std::to_string(mode));
    EXPECT_EQ(copy(destination, source), destination);
    EXPECT_EQ(fileMode(destination), vistrel::testing::keptMode(vistrel::builder::maskedMode(mode))) << mode;
  }
}

// "./notes.txt" names the source itself, yet the copy answers with that path, shows no message and
// leaves the text and the folder as they were.
TEST_F(CopyFile, SameFileNamedTwoWaysIsCopiedOntoItselfIntact) {
  std::string other = dir.path("./notes.txt");
  EXPECT_EQ(copy(other, source), other);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(readBytes(source), "new text");
  EXPECT_EQ(folderNames(dir.path("")), std::vector<std::string>{"notes.txt"});
}

// A 256 KiB source is copied under a 64 KiB file-size limit that lasts only for the inner block.
// The copy must fail silently, keep "previous" in the destination and leave no extra file behind.
TEST_F(CopyFile, FailedCopyLeavesTheDestinationAsItWas) {
  if (!vistrel::testing::kCanLimitFileSize) GTEST_SKIP() << "a full disk cannot be made here";
  writeBytes(source, std::string(256 * 1024, 's'));
  std::string destination = dir.path("copy.txt");
  writeBytes(destination, "previous");
  std::string answer;
  {
    vistrel::testing::FileSizeLimit diskFull(64 * 1024);
    answer = copy(destination, source);
  }
  EXPECT_EQ(answer, "S_FALSE");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(readBytes(destination), "previous");
  EXPECT_EQ(folderNames(dir.path("")), (std::vector<std::string>{"copy.txt", "notes.txt"}));
}

// Skipped where file modes are not enforced; a 0444 destination must answer S_FALSE and keep
// "locked".
TEST_F(CopyFile, ReadOnlyDestinationIsNotReplaced) {
  if (vistrel::testing::ignoresFileModes()) GTEST_SKIP() << "root may write to any file";
  std::string destination = dir.path("locked.txt");
  writeBytes(destination, "locked");
  vistrel::testing::setFileMode(destination, 0444);
  EXPECT_EQ(copy(destination, source), "S_FALSE");
  EXPECT_EQ(readBytes(destination), "locked");
}

// gbkContext shares registry and ui but uses the CP936 page. The first call fails on the same name
// in another case, and the second on a missing source. Each message text is converted with
// utf8ToAnsi, while the path is appended unconverted.
TEST_F(CopyFile, MessagesAreInTheRuntimeCodePage) {
  vistrel::text::CodePage gbk;
  ASSERT_TRUE(vistrel::text::CodePage::open("CP936", gbk));
  vistrel::script::ScriptContext gbkContext{registry, ui, gbk};
  Json::Value request;
  request["dest"] = dir.path("NOTES.TXT");
  request["source"] = source;
  EXPECT_EQ(vistrel::script::sysutilCopyfile(request, gbkContext), "S_FALSE");
  request["source"] = dir.path("none");
  EXPECT_EQ(vistrel::script::sysutilCopyfile(request, gbkContext), "S_FALSE");
  EXPECT_EQ(ui.messages, (std::vector<std::string>{gbk.utf8ToAnsi("源文件和目标文件不能相同"),
                                                   gbk.utf8ToAnsi("未发现文件 ") + dir.path("none")}));
}

}  // namespace
