// Crash safety: a commit is run in a child process that dies at its k-th
// step, for every k, optionally after losing the writes not yet synced (as a
// power cut would). The steps are its writes, and its syncs when writes can
// be lost: dying just before a sync is the one way to lose what it would
// have kept. The file must then hold the old or the new content, and a later
// commit must work on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "content.h"
#include "mkfile/mkfile.h"
#include "support/child_process.h"
#include "support/test_files.h"

using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

namespace {

constexpr int kFinished = 40;  // the child's commit ran to its end
constexpr int kCrashed = 41;

enum class Loss { None, AllUnsynced, SomeUnsynced };

// A real file whose k-th step ends the process before it happens.
class CrashingFile : public mkfile::FileStrategy {
 public:
  CrashingFile(const std::string& path, int crashAt, Loss loss, uint32_t seed)
      : real_(mkfile::openFile(path, true)), path_(path), crashAt_(crashAt), loss_(loss), rng_(seed) {}

  bool isOpen() const override { return real_->isOpen(); }
  bool isWritable() const override { return real_->isWritable(); }
  int64_t size() const override { return real_->size(); }
  std::span<const uint8_t> bytes() override { return real_->bytes(); }

  bool write(int64_t offset, std::span<const uint8_t> data) override {
    crashIfDue();
    if (loss_ != Loss::None) remember(offset, data.size());
    return real_->write(offset, data);
  }

  bool sync() override {
    // Without a loss, dying before a sync leaves what dying before the next write does.
    if (loss_ != Loss::None) crashIfDue();
    unsynced_.clear();
    return real_->sync();
  }

  bool truncate(int64_t size) override { return real_->truncate(size); }

 private:
  struct Undo {
    int64_t offset;
    std::string old;  // the bytes that were there (within the old size)
    int64_t oldSize;
    int64_t end;
  };

  void crashIfDue() {
    if (++steps_ != crashAt_) return;
    real_.reset();  // as the system does when the process dies: a mapped file cannot be cut on Windows
    loseUnsynced();
    std::_Exit(kCrashed);
  }

  void remember(int64_t offset, size_t n) {
    std::string file = readBytes(path_);
    int64_t size = static_cast<int64_t>(file.size());
    std::string old = offset < size ? file.substr(offset, n) : std::string();
    unsynced_.push_back({offset, old, size, offset + static_cast<int64_t>(n)});
  }

  // Rolls back every unsynced write, or a random subset of them.
  void loseUnsynced() {
    if (unsynced_.empty()) return;
    int64_t keptEnd = unsynced_.front().oldSize;
    {
      std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
      for (auto it = unsynced_.rbegin(); it != unsynced_.rend(); ++it) {
        bool lose = loss_ == Loss::AllUnsynced || rng_() % 2 == 0;
        if (!lose) {
          keptEnd = std::max(keptEnd, it->end);
          continue;
        }
        // The old bytes where there were some, zeros where the write grew the file.
        std::string restored = it->old;
        restored.resize(static_cast<size_t>(it->end - it->offset), '\0');
        file.seekp(it->offset);
        file.write(restored.data(), static_cast<std::streamsize>(restored.size()));
      }
    }
    std::filesystem::resize_file(path_, static_cast<uintmax_t>(keptEnd));
  }

  std::unique_ptr<mkfile::FileStrategy> real_;
  std::string path_;
  int crashAt_;
  Loss loss_;
  std::mt19937 rng_;
  int steps_ = 0;
  std::vector<Undo> unsynced_;
};

struct Scenario {
  const char* name;
  std::function<void(Storage&)> prepare;  // builds the old content
  std::function<void(Storage&)> change;   // turns it into the new content
};

std::string bigText(char c, size_t n) { return std::string(n, c); }

const Scenario kScenarios[] = {
    {"first commit of a new file", [](Storage&) {},
     [](Storage& s) { s.getAs("t[n:I,s:S]").add(Row().setInt("n", 1).setString("s", "one")); }},
    {"commit that grows the file",
     [](Storage& s) {
       View t = s.getAs("t[n:I,b:B]");
       for (int i = 0; i < 5; ++i) t.add(Row().setInt("n", i).setBytes("b", bigText('a' + i, 300)));
     },
     [](Storage& s) {
       View t = s.view("t");
       t.add(Row().setInt("n", 99).setBytes("b", bigText('z', 20000)));
       // Large enough to be written straight from its row.
       t.adoptBytes(1, "b", bigText('y', 70000));
       t.setInt(0, "n", 1000);
     }},
    {"commit into freed space",
     [](Storage& s) {
       View t = s.getAs("t[n:I,s:S]");
       for (int i = 0; i < 20; ++i) t.add(Row().setInt("n", i).setString("s", bigText('q', 400)));
       s.commit();
       for (int i = 0; i < 20; ++i) t.setString(i, "s", "short");  // frees the 8 KB column at the next commit
     },
     [](Storage& s) { s.view("t").setInt(3, "n", -5); }},
    {"restructure and a new view",
     [](Storage& s) {
       View t = s.getAs("t[a:I,b:S]");
       for (int i = 0; i < 3; ++i) t.add(Row().setInt("a", i).setString("b", "x"));
     },
     [](Storage& s) {
       s.getAs("t[b:S,c:D]");
       s.getAs("u[x:L]").add(Row().setLong("x", INT64_MIN));
     }},
};

// The child's part: the change of scenario number arguments[1] to the file
// arguments[0], and a commit that crashes at step arguments[2] with the
// loss arguments[3] and the random seed arguments[4].
int commitAndCrash(const std::vector<std::string>& arguments) {
  try {
    const Scenario& scenario = kScenarios[std::stoi(arguments.at(1))];
    Storage s(std::make_unique<CrashingFile>(arguments.at(0), std::stoi(arguments.at(2)),
                                             static_cast<Loss>(std::stoi(arguments.at(3))),
                                             static_cast<uint32_t>(std::stoul(arguments.at(4)))));
    scenario.change(s);
    return s.commit() ? kFinished : 1;
  } catch (...) {
    return 2;
  }
}

const vistrel::testing::ChildRole kCommitAndCrash("mkfile-commit-and-crash", commitAndCrash);

// Runs a scenario's change and a commit in a child that crashes at step k.
// Starting a process costs far more on some systems than the commit, so
// runs that are not to crash stay in this process (commitHere).
int commitInChild(const std::string& path, const Scenario& scenario, int k, Loss loss, uint32_t seed) {
  auto index = static_cast<size_t>(&scenario - kScenarios);
  return kCommitAndCrash.runInChild(
      {path, std::to_string(index), std::to_string(k), std::to_string(static_cast<int>(loss)), std::to_string(seed)});
}

// The same change and commit through the file strategy a crashing child uses.
bool commitHere(const std::string& path, const Scenario& scenario) {
  Storage s = Storage::open(path, Mode::ReadWrite);
  scenario.change(s);
  return s.commit();
}

TEST(CrashSafety, EveryCrashPointLeavesOldOrNewContent) {
  for (const Scenario& scenario : kScenarios) {
    for (Loss loss : {Loss::None, Loss::AllUnsynced, Loss::SomeUnsynced}) {
      TempDir dir;
      std::string path = dir.path("crash test.mk");  // a name the child's command line has to quote
      {
        Storage s = Storage::open(path, Mode::ReadWrite);
        scenario.prepare(s);
        ASSERT_TRUE(s.commit());
      }
      const std::string oldBytes = readBytes(path);
      const std::string oldContent = contentOf(path);
      ASSERT_TRUE(commitHere(path, scenario));
      const std::string newContent = contentOf(path);
      ASSERT_NE(oldContent, newContent) << scenario.name;

      for (int k = 1;; ++k) {
        writeBytes(path, oldBytes);
        int result = commitInChild(path, scenario, k, loss, static_cast<uint32_t>(k));
        std::string where = std::string(scenario.name) + ", crash at step " + std::to_string(k) + ", loss " +
                            std::to_string(static_cast<int>(loss));
        ASSERT_TRUE(result == kCrashed || result == kFinished) << where << ": child ended with " << result;
        std::string after;
        try {
          after = contentOf(path);
        } catch (const mkfile::Error& e) {
          FAIL() << where << ": " << e.what();
        }
        EXPECT_TRUE(after == oldContent || after == newContent) << where;
        if (result == kFinished) {
          EXPECT_EQ(after, newContent) << where;
          break;
        }
        // Whatever the crash left behind, the next commit must succeed.
        ASSERT_TRUE(commitHere(path, scenario)) << where;
        EXPECT_EQ(contentOf(path), after == oldContent ? newContent : contentOf(path)) << where;
      }
    }
  }
}

}  // namespace
