// The standalone builder end to end: what it writes, what a program started
// from the output registers, and what a failed build leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "builder/standalone_builder.h"
#include "host_support.h"
#include "mkfile/file_strategy.h"
#include "script/host_calls.h"

namespace {

using vistrel::builder::splitNameList;
using vistrel::testing::fileMode;
using vistrel::testing::folderNames;
using vistrel::testing::makeDatafile;

TEST(SplitNameList, SplitsAtEveryComma) {
  struct Case {
    std::string list;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"a.box", {"a.box"}},
      {"a.box,b.box", {"a.box", "b.box"}},
      {" a.box , b.box", {" a.box ", " b.box"}},
      {"a.box,", {"a.box", ""}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      {R"("my, data.box",b)", {"my, data.box", "b"}},
      {R"("say ""hi"".box")", {R"(say "hi".box)"}},
      {R"("a"b,c)", {"a", "b", "c"}},
      {R"("open)", {"open"}},
      {R"("")", {""}},
      {std::string("a,b\0,c", 6), {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitNameList(c.list), c.names) << c.list;
}

// Every output (pack, build, copy) goes through OutputFile: a writer killed
// before its output is complete leaves no file, not even a temporary one,
// whether it wrote through the OutputFile or opened the temporary file
// itself (as pack's datafile storage does).
void writeAndDie(const std::string& argument) {
  bool itself = argument[0] == 'i';
  vistrel::builder::OutputFile out(argument.substr(1));
  std::unique_ptr<mkfile::FileStrategy> file;
  bool written = out.create();
  if (itself) {
    written = written && out.openTemporary([&](const std::string& path) { file = mkfile::openFile(path, true); });
    std::string bytes(1 << 20, 'x');
    written = written && file->write(0, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  } else {
    written = written && out.append(std::string(1 << 20, 'x'));
  }
  if (written) vistrel::testing::killThisProcess();
}

TEST(OutputFile, KilledWriterChild) { vistrel::testing::runAsChild(writeAndDie); }

TEST(OutputFile, AWriterKilledBeforeItsCommitLeavesNoFile) {
  for (const char* how : {"o", "i"}) {
    TempDir dir;
    std::string path = dir.path("out.mk");
    ASSERT_TRUE(vistrel::testing::runChildAndSeeItKilled("OutputFile.KilledWriterChild", how + path, writeAndDie))
        << "the child could not write (" << how << ")";
    EXPECT_EQ(folderNames(dir.path("")), std::vector<std::string>{}) << how;

    vistrel::builder::OutputFile out(path);
    ASSERT_TRUE(out.create() && out.append("done") && out.commit(0644));
    EXPECT_EQ(readBytes(path), "done");
    EXPECT_EQ(fileMode(path), vistrel::testing::keptMode(0644));
    EXPECT_EQ(folderNames(dir.path("")), std::vector<std::string>{"out.mk"});
  }
}

// A mode without the owner's write bit makes a read-only file on every
// system; the other bits matter where the system keeps them.
TEST(OutputFile, CommitGivesTheMode) {
  TempDir dir;
  for (vistrel::builder::FileMode mode : {0644u, 0444u, 0755u}) {
    std::string path = dir.path("out" + std::to_string(mode));
    vistrel::builder::OutputFile out(path);
    ASSERT_TRUE(out.create() && out.append("x") && out.commit(mode)) << out.failure().reason;
    EXPECT_EQ(fileMode(path), vistrel::testing::keptMode(mode)) << mode;
    EXPECT_EQ(vistrel::builder::fileMode(path), vistrel::testing::keptMode(mode)) << mode;
    EXPECT_EQ(vistrel::builder::mayWrite(path), (mode & 0200) != 0 || vistrel::testing::ignoresFileModes()) << mode;
  }
}

// Windows refuses to replace a file another handle has open. The commit
// waits a while for it to be let go, then says why it failed and leaves
// the file it could not replace as it was; Linux replaces it at once.
TEST(OutputFile, ReplacingAFileAnotherProgramHasOpen) {
  TempDir dir;
  std::string path = dir.path("held.txt");
  for (bool letGo : {true, false}) {
    writeBytes(path, "old");
    auto reader = std::make_unique<std::ifstream>(vistrel::text::systemPath(path), std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    std::thread closer;
    if (letGo)
      closer = std::thread([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.reset();
      });
    bool committed = false;
    std::string reason;
    {
      vistrel::builder::OutputFile out(path);
      committed = out.create() && out.append("new") && out.commit(0644);
      reason = out.failure().reason;
    }
    if (closer.joinable()) closer.join();
    reader.reset();
#ifdef _WIN32
    EXPECT_EQ(committed, letGo);
    EXPECT_EQ(readBytes(path), letGo ? "new" : "old");
    if (!letGo) EXPECT_EQ(reason, "Permission denied");
#else
    EXPECT_TRUE(committed);
    EXPECT_EQ(readBytes(path), "new");
#endif
    EXPECT_EQ(folderNames(dir.path("")), std::vector<std::string>{"held.txt"}) << letGo;
  }
}

class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running program: a runtime image that itself carries two datafiles,
    // as a standalone executable does.
    bare = std::string(8192, '\0');
    for (size_t i = 0; i < bare.size(); ++i) bare[i] = static_cast<char>(i * 7 + i / 251);
    std::string carried = readBytes(makeDatafile(dir.path("x.mk"), "carried", "X")) +
                          readBytes(makeDatafile(dir.path("y.mk"), "carried", "Y"));
    ui.program = dir.path("runtime");
    writeBytes(ui.program, bare + carried);
    a = makeDatafile(dir.path("a.box"), "app", "A");
    b = makeDatafile(dir.path("b.box"), "app", "B");
    output = dir.path("out.exe");
  }

  bool build(const std::string& list) {
    return vistrel::builder::buildStandaloneExecutable(list, {registry, ui, codePage});
  }

  // The stored markers of the datafiles a program started from `path` would
  // register, in registration order, all under "app"; and whether anything
  // registered under the namespace the running program's own datafiles use.
  std::vector<std::string> registeredMarkers(const std::string& path, bool& carriedFound) {
    vistrel::testing::ScriptedUserInterface quiet;
    vistrel::store::DatabaseRegistry started(quiet, codePage);
    started.loadAppendedDatabases(path);
    carriedFound = started.findDatabase("carried") != nullptr;
    std::vector<std::string> markers;
    while (mkfile::Storage* s = started.findDatabase("app")) {
      markers.emplace_back(s->view("box_files").getBytes(0, "data"));
      started.closeDatabase("app");
    }
    return markers;
  }

  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  vistrel::store::DatabaseRegistry registry{ui, codePage};
  TempDir dir;
  std::string bare, a, b, output;
};

TEST_F(Builder, TheRunningProgramCarriesDatafiles) {
  bool carried = false;
  EXPECT_TRUE(registeredMarkers(ui.program, carried).empty());
  EXPECT_TRUE(carried);
}

TEST_F(Builder, WritesTheBareRuntimeAndTheDatafilesFirstListedLast) {
  struct Case {
    std::string list;
    std::string tail;                  // the bytes after the runtime image
    std::vector<std::string> markers;  // registered at start-up, in order
  } cases[] = {
      {a, readBytes(a), {"A"}},
      {a + "," + b, readBytes(b) + readBytes(a), {"A", "B"}},
      {b + "," + a, readBytes(a) + readBytes(b), {"B", "A"}},
      {"\"" + a + "\"," + b, readBytes(b) + readBytes(a), {"A", "B"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(output);
    ui.messages.clear();
    ui.dialogs.clear();
    ui.answerDialog(output);
    EXPECT_TRUE(build(c.list)) << c.list;
    EXPECT_EQ(ui.messages, std::vector<std::string>{"已经生成EXE"}) << c.list;
    ASSERT_EQ(ui.dialogs.size(), 1u) << c.list;
    EXPECT_EQ(ui.dialogs[0].title, "Save As");
    EXPECT_EQ(ui.dialogs[0].filter, "*.exe");
    EXPECT_EQ(ui.dialogs[0].defaultExtension, "*.exe");

    EXPECT_TRUE(readBytes(output) == bare + c.tail) << c.list;
    EXPECT_EQ(fileMode(output), vistrel::testing::keptMode(vistrel::builder::maskedMode(0777))) << c.list;
    // Where the system keeps an execute bit, the owner may run the output.
    if (vistrel::testing::keptMode(0777) & 0100) {
      EXPECT_NE(fileMode(output) & 0100, 0u) << c.list;
    }
    bool carried = true;
    EXPECT_EQ(registeredMarkers(output, carried), c.markers) << c.list;
    EXPECT_FALSE(carried) << c.list;
  }
}

TEST_F(Builder, AnOutputBuildsFurtherOutputsWithoutNesting) {
  ui.answerDialog(output);
  ASSERT_TRUE(build(a + "," + b));
  ui.program = output;
  std::string second = dir.path("second.exe");
  ui.answerDialog(second);
  ASSERT_TRUE(build(b));
  EXPECT_TRUE(readBytes(second) == bare + readBytes(b));
  bool carried = true;
  EXPECT_EQ(registeredMarkers(second, carried), std::vector<std::string>{"B"});
}

TEST_F(Builder, ReplacesAnExistingOutputAndMayOverwriteAnInput) {
  writeBytes(output, "an older build");
  ui.answerDialog(output);
  ASSERT_TRUE(build(a));
  EXPECT_TRUE(readBytes(output) == bare + readBytes(a));

  // Every input is read before the output takes its place.
  std::string original = readBytes(b);
  ui.answerDialog(b);
  ASSERT_TRUE(build(a + "," + b));
  EXPECT_TRUE(readBytes(b) == bare + original + readBytes(a));
}

TEST_F(Builder, RefusesBeforeAskingWhenAListedFileIsMissing) {
  std::filesystem::create_directory(dir.path("folder"));
  struct Case {
    std::string list, message;
  } cases[] = {
      {a + "," + dir.path("none.box"), "文件 " + dir.path("none.box") + " 不存在, 无法编译"},
      {a + ",", "文件  不存在, 无法编译"},
      {dir.path("folder") + "," + a, "文件 " + dir.path("folder") + " 不存在, 无法编译"},
      {" " + a, "文件  " + a + " 不存在, 无法编译"},
  };
  std::vector<std::string> before = folderNames(dir.path(""));
  for (const Case& c : cases) {
    ui.messages.clear();
    ui.answerDialog(output);
    EXPECT_FALSE(build(c.list)) << c.list;
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message}) << c.list;
    EXPECT_TRUE(ui.dialogs.empty()) << c.list;
    ui.dialogAnswers.clear();
  }
  EXPECT_EQ(folderNames(dir.path("")), before);
}

TEST_F(Builder, CancelledDialogWritesNothingAndSaysNothing) {
  std::vector<std::string> before = folderNames(dir.path(""));
  ui.cancelDialog();
  EXPECT_FALSE(build(a));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(folderNames(dir.path("")), before);
}

TEST_F(Builder, FailedBuildSaysWhichFileAndLeavesNoExecutable) {
  struct Case {
    const char* name;
    std::string program, output, message;
    std::uint64_t sizeLimit;  // 0 for none
  } cases[] = {
      {"output folder missing", "", dir.path("nowhere/out.exe"),
       "写入文件 " + dir.path("nowhere/out.exe") + " 失败, 未生成EXE: No such file or directory", 0},
      {"program file missing", dir.path("gone"), output,
       "读取文件 " + dir.path("gone") + " 失败, 未生成EXE: No such file or directory", 0},
      {"disk full", "", output, "写入文件 " + output + " 失败, 未生成EXE: File too large", 4096},
  };
  std::string runtime = ui.program;
  for (const Case& c : cases) {
    writeBytes(output, "an older build");
    std::vector<std::string> before = folderNames(dir.path(""));
    ui.program = c.program.empty() ? runtime : c.program;
    ui.messages.clear();
    ui.answerDialog(c.output);
    if (c.sizeLimit && !vistrel::testing::kCanLimitFileSize) continue;  // no full disk to be made
    bool built = true;
    if (c.sizeLimit) {
      vistrel::testing::FileSizeLimit diskFull(c.sizeLimit);
      built = build(a + "," + b);
    } else {
      built = build(a + "," + b);
    }
    EXPECT_FALSE(built) << c.name;
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(readBytes(output), "an older build") << c.name;
    EXPECT_EQ(folderNames(dir.path("")), before) << c.name;
  }
}

TEST_F(Builder, MessagesAreInTheRuntimeCodePage) {
  vistrel::text::CodePage gbk;
  ASSERT_TRUE(vistrel::text::CodePage::open("CP936", gbk));
  vistrel::builder::BuildContext context{registry, ui, gbk};
  ui.answerDialog(output);
  ASSERT_TRUE(vistrel::builder::buildStandaloneExecutable(a, context));
  EXPECT_FALSE(vistrel::builder::buildStandaloneExecutable(dir.path("none"), context));
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{gbk.utf8ToAnsi("已经生成EXE"), gbk.utf8ToAnsi("文件 ") + dir.path("none") +
                                                                         gbk.utf8ToAnsi(" 不存在, 无法编译")}));
}

// Paths are texts in the runtime code page (UTF-8 here) on every system:
// Windows takes them as UTF-16, never in its ANSI code page.
TEST_F(Builder, BuildsBetweenPathsWithChineseCharactersAndSpaces) {
  std::string folder = dir.path("数据 文件");
  std::filesystem::create_directory(testPath(folder));
  std::string data = makeDatafile(folder + "/应用 一.box", "app", "中");
  ui.program = folder + "/运行 时";
  writeBytes(ui.program, bare);
  std::string built = folder + "/程序 一.exe";
  ui.answerDialog(built);
  ASSERT_TRUE(build(data)) << ui.messages.at(0);
  EXPECT_TRUE(readBytes(built) == bare + readBytes(data));
  bool carried = true;
  EXPECT_EQ(registeredMarkers(built, carried), std::vector<std::string>{"中"});
  EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"应用 一.box", "程序 一.exe", "运行 时"}));
}

TEST_F(Builder, AppoutputAnswersEmptyTextWhateverHappens) {
  Json::Value request;
  request["vistrels"] = a;
  ui.answerDialog(output);
  EXPECT_EQ(vistrel::script::sysutilAppoutput(request, {registry, ui, codePage}), "");
  EXPECT_TRUE(readBytes(output) == bare + readBytes(a));
  request["vistrels"] = dir.path("none");
  EXPECT_EQ(vistrel::script::sysutilAppoutput(request, {registry, ui, codePage}), "");
  EXPECT_EQ(ui.messages.size(), 2u);
}

}  // namespace
