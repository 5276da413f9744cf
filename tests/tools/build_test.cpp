// vistrel-tool build: the runtime image and the datafiles after it, as
// sysutil_appoutput writes them, from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "build_program.h"
#include "mkfile/mkfile.h"
#include "pack_folder.h"
#include "store/database_registry.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;

const std::string kDatafiles = VISTREL_FIXTURES;
const std::string kNotes = std::string(VISTREL_PACK_FIXTURES) + "/notes";

// A runtime that already carries a datafile of its own.
const std::string kImage(4096, 'R');

// Each test gets its own temporary folder holding a runtime that already carries small.mk after
// its image, and two datafiles: one packed from the notes fixture, one from a folder made here
// whose manifest gives the namespace extra.
struct Inputs {
  TempDir dir;
  std::string runtime = dir.path("vistrel");
  std::string first = dir.path("notes.mk");
  std::string second = dir.path("extra.mk");

  Inputs() {
    // The appended small.mk is what a build must drop: the expected output starts with kImage
    // alone.
    writeBytes(runtime, kImage + readBytes(kDatafiles + "/small.mk"));
    vistrel::tools::packFolder({kNotes, first, "", nullptr});
    std::string extra = dir.path("extra");
    fs::create_directories(extra);
    writeBytes(extra + "/vistrel.json", R"({"homeurl": "start.html", "namespace": "extra"})");
    writeBytes(extra + "/start.html", "<p>extra</p>");
    vistrel::tools::packFolder({extra, second, "", nullptr});
  }
};

// Runs one build and returns the runtime_error's text, or an empty string on success; progress
// messages are collected and dropped, and any other exception escapes and fails the test.
std::string buildError(const std::string& runtime, const std::string& output,
                       const std::vector<std::string>& datafiles) {
  std::ostringstream messages;
  try {
    vistrel::tools::buildProgram(runtime, output, datafiles, messages);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(BuildProgram, WritesTheBareRuntimeThenTheDatafilesTheFirstLast) {
  Inputs in;
  std::string output = in.dir.path("app.exe");
  EXPECT_EQ(buildError(in.runtime, output, {in.first, in.second}), "");

  // As sysutil_appoutput writes them: the first listed, the main datafile,
  // ends the program and becomes its "default".
  EXPECT_EQ(readBytes(output), kImage + readBytes(in.second) + readBytes(in.first));
  // Executable as the system sees it: by its mode on Linux, by its name on Windows.
  EXPECT_NE(fs::status(output).permissions() & fs::perms::owner_exec, fs::perms::none);

  // The runtime finds both, the first given first, and nothing of the
  // datafile the runtime carried.
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage page = vistrel::text::CodePage::utf8();
  vistrel::store::DatabaseRegistry registry(ui, page);
  // Only the datafiles given count as appended data: with first and second of sizes F and S the
  // length is F + S, counting neither kImage nor the dropped small.mk.
  EXPECT_EQ(registry.appendedDataLength(output),
            static_cast<int32_t>(fs::file_size(in.first) + fs::file_size(in.second)));
  registry.loadAppendedDatabases(output);
  EXPECT_NE(registry.findDatabase("notes"), nullptr);
  EXPECT_NE(registry.findDatabase("extra"), nullptr);
  // Opening the whole output as storage reads the datafile at its very end, so a length equal to
  // first's size shows the first listed was written last.
  auto last = mkfile::Storage::open(output, mkfile::Mode::ReadOnly);
  EXPECT_EQ(last.length(), static_cast<int64_t>(fs::file_size(in.first)));
  // Finding and loading both datafiles must not have put any message before the user.
  EXPECT_TRUE(ui.messages.empty());
}

TEST(BuildProgram, ABuiltProgramServesAsTheRuntimeOfTheNext) {
  Inputs in;
  std::string once = in.dir.path("once"), twice = in.dir.path("twice");
  ASSERT_EQ(buildError(in.runtime, once, {in.first}), "");
  // The second build takes once as its runtime, so once's appended first is dropped and twice
  // holds only kImage and second.
  ASSERT_EQ(buildError(once, twice, {in.second}), "");
  EXPECT_EQ(readBytes(twice), kImage + readBytes(in.second));
}

struct FailureCase {
  // name becomes the instantiated test's suffix through the naming lambda at the end of the
  // instantiation.
  const char* name;
  // The runtime and the datafiles, from the inputs; "missing" names no file.
  std::function<std::pair<std::string, std::vector<std::string>>(const Inputs&)> arguments;
  std::function<std::string(const Inputs&)> message;
};

class BuildFailure : public ::testing::TestWithParam<FailureCase> {};

// Nothing is written, and an earlier output stays as it was.
TEST_P(BuildFailure, NamesTheFileAndTheReasonAndLeavesTheOutputAlone) {
  Inputs in;
  std::string outFolder = in.dir.path("out");
  fs::create_directories(outFolder);
  // An earlier output in a folder of its own, so the test can check that a failure neither changes
  // it nor leaves any other file, such as a half-written one, beside it.
  writeBytes(outFolder + "/app", "the previous build");
  auto [runtime, datafiles] = GetParam().arguments(in);
  EXPECT_EQ(buildError(runtime, outFolder + "/app", datafiles), GetParam().message(in));
  EXPECT_EQ(readBytes(outFolder + "/app"), "the previous build");
  EXPECT_EQ(std::distance(fs::directory_iterator(outFolder), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFailure,
    ::testing::Values(FailureCase{"MissingDatafile",
                                  [](const Inputs& in) {
                                    // The missing datafile comes after a valid one, so every
                                    // datafile must be checked before anything is written.
                                    return std::pair{in.runtime, std::vector{in.first, in.dir.path("missing.mk")}};
                                  },
                                  [](const Inputs& in) {
                                    return "cannot read " + in.dir.path("missing.mk") + ": No such file or directory";
                                  }},
                      FailureCase{"MissingRuntime",
                                  [](const Inputs& in) {
                                    return std::pair{in.dir.path("missing"), std::vector{in.first}};
                                  },
                                  [](const Inputs& in) {
                                    return "cannot read " + in.dir.path("missing") + ": No such file or directory";
                                  }},
                      FailureCase{"AFolderForADatafile",
                                  [](const Inputs& in) {
                                    // dir.path("") names the temporary folder itself, which exists
                                    // but is not a file.
                                    return std::pair{in.runtime, std::vector{in.dir.path("")}};
                                  },
                                  [](const Inputs& in) { return "cannot read " + in.dir.path("") + ": not a file"; }},
                      FailureCase{"NotADatafile",
                                  [](const Inputs& in) {
                                    // A file that exists and can be read but does not end with a
                                    // datafile.
                                    return std::pair{in.runtime, std::vector{in.first, kNotes + "/Index.HTML"}};
                                  },
                                  [](const Inputs&) { return kNotes + "/Index.HTML does not end with a datafile"; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
