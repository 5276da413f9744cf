// vistrel-tool pack FOLDER and what a Linux folder holds that a Windows one
// does not: pipes, and files its owner may not read.
#include <sys/stat.h>
#include <unistd.h>

#include "../pack_fixture.h"

namespace {

using namespace pack_fixture;

INSTANTIATE_TEST_SUITE_P(Posix, BadFolder,
                         ::testing::Values(FolderCase{
                             "APipe", [](const std::string& f) { return ::mkfifo((f + "/pipe").c_str(), 0600) == 0; },
                             "/pipe is neither a file nor a folder"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(PackFolder, AnUnreadableFileIsNamedAndThePreviousOutputStays) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file, whatever its permissions";
  TempDir dir;
  std::string folder = makeApp(dir);
  writeText(folder + "/secret.txt", "x");
  fs::permissions(folder + "/secret.txt", fs::perms::none);
  writeBytes(dir.path("out/app.mk"), "the previous build");
  EXPECT_EQ(packError(folder, dir.path("out/app.mk")), "cannot read " + folder + "/secret.txt: Permission denied");
  EXPECT_EQ(entriesOf(dir.path("out")), std::vector<std::string>{"app.mk"});
  EXPECT_EQ(readBytes(dir.path("out/app.mk")), "the previous build");
}

}  // namespace
