// Commits that fail (a full disk) and files whose datafile has no valid end:
// the failure is reported with the system's reason, nothing committed is
// lost, and a damaged file is refused rather than buried under a new datafile.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "content.h"
#include "mkfile/mkfile.h"
#include "support/test_files.h"

using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

namespace {

const std::string kDir = VISTREL_FIXTURES;

// A real file on a disk that holds `room` bytes: a write past that fails
// with ENOSPC after writing what fits, as a full file system does.
class FullDisk : public mkfile::FileStrategy {
 public:
  FullDisk(const std::string& path, int64_t* room) : real_(mkfile::openFile(path, true)), room_(room) {}

  bool isOpen() const override { return real_->isOpen(); }
  bool isWritable() const override { return real_->isWritable(); }
  int64_t size() const override { return real_->size(); }
  std::span<const uint8_t> bytes() override { return real_->bytes(); }
  bool sync() override { return real_->sync(); }
  bool truncate(int64_t size) override { return real_->truncate(size); }

  bool write(int64_t offset, std::span<const uint8_t> data) override {
    int64_t end = offset + static_cast<int64_t>(data.size());
    if (end <= *room_) return real_->write(offset, data);
    if (offset < *room_) real_->write(offset, data.first(static_cast<size_t>(*room_ - offset)));
    errno = ENOSPC;
    return false;
  }

 private:
  std::unique_ptr<mkfile::FileStrategy> real_;
  int64_t* room_;
};

void addRows(Storage& s, int first, int count) {
  View t = s.getAs("t[n:I,b:B]");
  for (int i = first; i < first + count; ++i)
    t.add(Row().setInt("n", i).setBytes("b", std::string(3000, 'a' + i % 26)));
}

TEST(FullDisk, FailedCommitSaysWhyKeepsTheChangesAndLeavesNoHole) {
  for (bool firstCommit : {true, false}) {
    TempDir dir;
    std::string path = dir.path("full.mk"), twin = dir.path("twin.mk");
    int64_t room = firstCommit ? 2000 : 1 << 30;
    {
      // The twin gets the same commits on a disk that never fills.
      Storage s(std::make_unique<FullDisk>(path, &room));
      Storage t = Storage::open(twin, Mode::ReadWrite);
      if (!firstCommit) {
        addRows(s, 0, 3);
        addRows(t, 0, 3);
        ASSERT_TRUE(s.commit());
        ASSERT_TRUE(t.commit());
        room = static_cast<int64_t>(std::filesystem::file_size(path)) + 5000;  // the next growth fails halfway
      }
      const std::string committed = readBytes(path);
      addRows(s, 10, 4);
      addRows(t, 10, 4);
      EXPECT_FALSE(s.commit()) << firstCommit;
      EXPECT_EQ(s.commitFailure(), std::strerror(ENOSPC));
      EXPECT_EQ(readBytes(path), committed) << "what the failed commit wrote past the end is cut off";
      EXPECT_EQ(s.view("t").size(), firstCommit ? 4 : 7) << "the changes stay in memory";

      room = 1 << 30;  // space freed
      ASSERT_TRUE(s.commit());
      EXPECT_TRUE(s.commitFailure().empty());
      ASSERT_TRUE(t.commit());
    }
    EXPECT_EQ(contentOf(path), contentOf(twin));
    EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(twin)) << "no hole in the datafile";
  }
}

// A real file whose writes fail from the n-th on (counting from 1; never
// while n is 0), after the earlier ones reached the file, as a failing disk's.
class FailingDisk : public mkfile::FileStrategy {
 public:
  FailingDisk(const std::string& path, const int* failFrom)
      : real_(mkfile::openFile(path, true)), failFrom_(failFrom) {}

  bool isOpen() const override { return real_->isOpen(); }
  bool isWritable() const override { return real_->isWritable(); }
  int64_t size() const override { return real_->size(); }
  std::span<const uint8_t> bytes() override { return real_->bytes(); }
  bool sync() override { return real_->sync(); }
  bool truncate(int64_t size) override { return real_->truncate(size); }

  bool write(int64_t offset, std::span<const uint8_t> data) override {
    if (*failFrom_ > 0 && ++writes_ >= *failFrom_) {
      errno = EIO;
      return false;
    }
    return real_->write(offset, data);
  }

 private:
  std::unique_ptr<mkfile::FileStrategy> real_;
  const int* failFrom_;
  int writes_ = 0;
};

// Another reader keeps the file mapped, which on Windows stops it from being
// cut: what a failed commit left past the end stays there, the writer reads
// its committed rows anew, and the next commit goes past those bytes.
TEST(FailingDisk, AReaderHoldingTheFileDoesNotStopTheNextCommit) {
  TempDir dir;
  std::string path = dir.path("failing.mk"), twin = dir.path("twin.mk");
  int failFrom = 0;
  {
    Storage s(std::make_unique<FailingDisk>(path, &failFrom));
    Storage t = Storage::open(twin, Mode::ReadWrite);
    for (Storage* each : {&s, &t}) {
      addRows(*each, 0, 3);
      each->getAs("u[x:S]").add(Row().setString("x", "kept as committed"));
      ASSERT_TRUE(each->commit());
    }
    Storage reader = Storage::open(path, Mode::ReadOnly);
    const std::string committed = contentOf(reader);
    addRows(s, 10, 4);
    addRows(t, 10, 4);
    failFrom = 2;  // the first write, the new end's skip mark, lands past the committed end
    EXPECT_FALSE(s.commit());
    EXPECT_EQ(s.commitFailure(), std::strerror(EIO));
    EXPECT_EQ(s.view("u").getString(0, "x"), "kept as committed") << "read from the file after the failure";
    failFrom = 0;
    ASSERT_TRUE(s.commit());
    ASSERT_TRUE(t.commit());
    EXPECT_EQ(contentOf(s), contentOf(t));
    EXPECT_EQ(contentOf(reader), committed) << "the bytes the reader uses stay as they were";
  }
  EXPECT_EQ(contentOf(path), contentOf(twin));
}

TEST(FullDisk, ReadOnlyCommitSaysSo) {
  Storage s = Storage::open(kDir + "/small.mk", Mode::ReadOnly);
  s.getAs("x[n:I]").add(Row().setInt("n", 1));
  EXPECT_FALSE(s.commit());
  EXPECT_EQ(s.commitFailure(), "the datafile is open read-only");
}

// The ways a file that starts with a datafile header can lose its end.
struct Damage {
  const char* name;
  std::string (*apply)(std::string);
  const char* message;
};

const Damage kDamages[] = {
    {"truncated", [](std::string b) { return b.substr(0, b.size() - 100); }, "it is cut short ("},
    {"tail changed",
     [](std::string b) {
       b[b.size() - 8] = 0x12;
       return b;
     },
     "its end holds no valid commit mark"},
    {"one byte appended", [](std::string b) { return b + "x"; }, "1 byte follows its end"},
    {"512 bytes appended", [](std::string b) { return b + std::string(512, '\0'); }, "512 bytes follow its end"},
};

TEST(Damage, AFileWithAHeaderButNoValidEndIsRefusedForWriting) {
  const std::string good = readBytes(kDir + "/small.mk");
  EXPECT_EQ(mkfile::describeDamage({reinterpret_cast<const uint8_t*>(good.data()), good.size()}), "");
  for (const Damage& d : kDamages) {
    TempDir dir;
    std::string path = dir.path("damaged.mk");
    std::string bad = d.apply(good);
    writeBytes(path, bad);
    std::string said = mkfile::describeDamage({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()});
    EXPECT_EQ(said.rfind(d.message, 0), 0u) << d.name << ": " << said;
    try {
      Storage s = Storage::open(path, Mode::ReadWrite);
      ADD_FAILURE() << d.name << ": opened for writing";
    } catch (const mkfile::Error& e) {
      EXPECT_EQ(std::string(e.what()), "damaged datafile: " + said) << d.name;
    }
    EXPECT_EQ(readBytes(path), bad) << d.name << ": the file was changed";
    EXPECT_EQ(Storage::open(path, Mode::ReadOnly).viewCount(), 0) << d.name;  // reading still finds nothing
  }
}

}  // namespace
