// vistrel-tool call: requests in, answers out, messages on the error stream.
#include <gtest/gtest.h>

#include <sstream>

#include "call.h"
#include "mkfile/mkfile.h"
#include "platform/program_path.h"
#include "support/test_files.h"

namespace {

const std::string kDir = VISTREL_FIXTURES;

struct CallResult {
  std::string out, err;
  int code;
};

// Runs the tool on input given as one string, one request per line, and returns what it wrote to
// each stream along with its exit code.
CallResult call(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = vistrel::tools::runCall(args, in, out, err);
  return {out.str(), err.str(), code};
}

TEST(Call, AnswersPageLoadsAndScriptCalls) {
  // GET lines load pages and JSON lines call script functions; each gets one answer line, in
  // order: a page's bytes in base64, declined for a page that is not there, and a function's
  // answer as a JSON string.
  CallResult r = call({"--program", kDir + "/appended_two.bin"},
                      "GET mem://vistrel/alpha/alpha/page1.html\n"
                      "GET mem://vistrel/beta/nothing.html\n"
                      "{\"function\":\"sql_query\",\"querystr\":\"select id from beta.box_files where id=2\"}\n"
                      "{\"function\":\"cf_request\"}\n");
  EXPECT_EQ(r.code, 0);
  // The cf_request answer counts the posted bytes: 25 here, the length of its JSON request line
  // without the newline.
  EXPECT_EQ(r.out,
            "PGh0bWw+PGJvZHk+YWxwaGEgcGFnZSAxPC9ib2R5PjwvaHRtbD4=\n"
            "declined\n"
            "\"[\\n   {\\n      \\\"id\\\" : 2\\n   }\\n]\\n\"\n"
            "\"Got 25 posted bytes\"\n");
  EXPECT_EQ(r.err, "");
}

TEST(Call, MessagesAndDialogsGoThroughTheCommandLine) {
  TempDir dir;
  std::string other = dir.path("other.mk");
  copyFile(kDir + "/small.mk", other);
  // Each --dialog answers one dialog in turn: the first request for shop finds no database and its
  // dialog is cancelled, so it is declined; the second dialog gets other.mk, a copy of small.mk,
  // and the page is served.
  CallResult r = call({"--dialog", "cancel", "--dialog", other},
                      "GET mem://vistrel/shop/index.html\n"
                      "GET mem://vistrel/shop/index.html\n"
                      "GET mem://vistrel/index.html\n");
  EXPECT_EQ(r.out, "declined\nPGI+aGk8L2I+\ndeclined\n");
  // Every message goes to the error stream as message: followed by its text in quotes, escaped as
  // in JSON; the request without a namespace gives two messages and is then declined.
  EXPECT_EQ(r.err,
            "message: \"未发现命名为shop的数据库，请指定数据库文件或者检查你的代码...\"\n"
            "message: \"未发现命名为shop的数据库，请指定数据库文件或者检查你的代码...\"\n"
            "message: \"没有提供namespace.\\r\\n请参考mem://vistrel/mynamespace/index.html\"\n"
            "message: \"not my scheme: mem://vistrel/index.html\"\n");
}

TEST(Call, ReadOnlyOpeningsStayUnwrittenAndBadOptionsAreRefused) {
  TempDir dir;
  std::string path = dir.path("rw.mk");
  copyFile(kDir + "/small.mk", path);
  // --open-ro ro=path opens the file under the namespace ro; serving a page from it must leave its
  // bytes unchanged.
  CallResult r = call({"--open-ro", "ro=" + path}, "GET mem://vistrel/ro/index.html\n");
  EXPECT_EQ(r.out, "PGI+aGk8L2I+\n");
  EXPECT_EQ(readBytes(path), readBytes(kDir + "/small.mk"));
  // An option without its value, or a value without =, ends with exit code 2.
  EXPECT_EQ(call({"--open"}, "").code, 2);
  EXPECT_EQ(call({"--open", "nodivider"}, "").code, 2);
}

TEST(Call, BuildsAStandaloneProgramFromTheRunningOne) {
  TempDir dir;
  std::string program = dir.path("program");
  // A 4096-byte image followed by the tail of appended_two.bin past its first 102400 bytes; the
  // expected output below shows that this tail is left out of the built program.
  writeBytes(program, std::string(4096, 'R') + readBytes(kDir + "/appended_two.bin").substr(102400));
  std::string output = dir.path("app.out");
  CallResult r =
      call({"--program", program, "--dialog", output},
           "{\"function\":\"sysutil_appoutput\",\"vistrels\":\"" + kDir + "/small.mk," + kDir + "/case_names.mk\"}\n");
  EXPECT_EQ(r.out, "\"\"\n");
  EXPECT_EQ(r.err, "message: \"已经生成EXE\"\n");
  // The runtime image without the datafiles it carried, then the listed
  // datafiles, the first listed last.
  std::string built = readBytes(output);
  std::string expected = std::string(4096, 'R') + readBytes(kDir + "/case_names.mk") + readBytes(kDir + "/small.mk");
  EXPECT_EQ(built, expected);
}

// A program whose appended datafile was damaged says so, naming the file and
// the damage, instead of passing for a program without one.
TEST(Call, ADamagedProgramSaysWhatIsWrong) {
  // The test's own executable gives a real program image with nothing appended.
  const std::string image = readBytes(vistrel::platform::runningProgramPath());  // an ELF executable
  const std::string datafile = readBytes(kDir + "/small.mk");
  const std::string size = std::to_string(datafile.size());
  struct Case {
    const char* name;
    std::string bytes;
    std::string damage;  // empty: no message
  } cases[] = {
      {"whole", image + datafile, ""},
      {"no datafile", image, ""},
      {"truncated", image + datafile.substr(0, datafile.size() - 10),
       "it is cut short (" + std::to_string(datafile.size() - 10) + " bytes of " + size + ")"},
      {"tail changed", image + datafile.substr(0, datafile.size() - 8) + std::string(8, '\x7f'),
       "its end holds no valid commit mark (changed, or cut short during a commit)"},
      {"one byte appended", image + datafile + "x", "1 byte follows its end"},
  };
  // Each case gets a fresh folder; a damaged datafile gives one message naming the program's path,
  // while a whole datafile or none at all gives none.
  for (const Case& c : cases) {
    TempDir dir;
    std::string program = dir.path("program");
    writeBytes(program, c.bytes);
    CallResult r = call({"--program", program}, "");
    EXPECT_EQ(r.err, c.damage.empty() ? "" : "message: \"" + program + ": damaged datafile: " + c.damage + "\"\n")
        << c.name;
  }
}

}  // namespace
