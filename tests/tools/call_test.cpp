// vistrel-tool call: requests in, answers out, messages on the error stream.
#include <gtest/gtest.h>

#include <sstream>

#include "call.h"
#include "mkfile/mkfile.h"
#include "support/test_files.h"

namespace {

const std::string kDir = VISTREL_FIXTURES;

struct CallResult {
  std::string out, err;
  int code;
};

CallResult call(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = vistrel::tools::runCall(args, in, out, err);
  return {out.str(), err.str(), code};
}

TEST(Call, AnswersPageLoadsAndScriptCalls) {
  CallResult r = call({"--program", kDir + "/appended_two.bin"},
                      "GET mem://vistrel/alpha/alpha/page1.html\n"
                      "GET mem://vistrel/beta/nothing.html\n"
                      "{\"function\":\"sql_query\",\"querystr\":\"select id from beta.box_files where id=2\"}\n"
                      "{\"function\":\"cf_request\"}\n");
  EXPECT_EQ(r.code, 0);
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
  CallResult r = call({"--dialog", "cancel", "--dialog", other},
                      "GET mem://vistrel/shop/index.html\n"
                      "GET mem://vistrel/shop/index.html\n"
                      "GET mem://vistrel/index.html\n");
  EXPECT_EQ(r.out, "declined\nPGI+aGk8L2I+\ndeclined\n");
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
  CallResult r = call({"--open-ro", "ro=" + path}, "GET mem://vistrel/ro/index.html\n");
  EXPECT_EQ(r.out, "PGI+aGk8L2I+\n");
  EXPECT_EQ(readBytes(path), readBytes(kDir + "/small.mk"));
  EXPECT_EQ(call({"--open"}, "").code, 2);
  EXPECT_EQ(call({"--open", "nodivider"}, "").code, 2);
}

TEST(Call, BuildsAStandaloneProgramFromTheRunningOne) {
  TempDir dir;
  std::string program = dir.path("program");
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

}  // namespace
