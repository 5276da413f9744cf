// Random edits checked against a plain in-memory model, across many commits
// and reopenings of the same file.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <random>

#include "mkfile/memory_file.h"
#include "mkfile/mkfile.h"
#include "support/test_files.h"

using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

namespace {

// One view "items" with a property of each scalar type and a nested view; the file under test and
// canonicalSize both use it.
const char* kStructure = "items[i:I,l:L,f:F,d:D,s:S,b:B,sub[k:S,v:I]]";

struct SubRow {
  std::string k;
  int32_t v = 0;
};
// Plain model of one items row, its field names matching kStructure's properties.
struct ItemRow {
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  double d = 0;
  std::string s, b;
  std::vector<SubRow> sub;
};

// Seeded per round, so a failure reported as "seed N step M" replays the same edits.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Two picks in three come from kEdges, which hold small values and values at or near the 8-, 16-
  // and 32-bit limits; the third is any 32-bit value.
  int32_t integer() {
    static const int32_t kEdges[] = {0, 1, 3, 15, 16, 127, -1, -128, 32767, -32768, 65536, INT32_MAX, INT32_MIN};
    return pick(3) ? kEdges[pick(std::size(kEdges))] : static_cast<int32_t>(rng_());
  }

  // Lengths run from empty to 20000; without allowZero every byte is 1..255, so a value meant for
  // an S property has no zero byte, where strings stop comparing.
  std::string text(bool allowZero) {
    static const size_t kLengths[] = {0, 1, 5, 99, 101, 150, 1001, 10001, 20000};
    std::string s(kLengths[pick(std::size(kLengths))], 'x');
    for (char& c : s) c = static_cast<char>(allowZero ? rng_() : 1 + rng_() % 255);
    return s;
  }

  // The long joins two integers as high and low halves; the float reuses an integer's bits and the
  // double a random value shifted up 20 bits; up to three sub rows get keys of at most 30 bytes.
  ItemRow row() {
    ItemRow r{integer(),
              (static_cast<int64_t>(integer()) << 32) | static_cast<uint32_t>(integer()),
              std::bit_cast<float>(integer()),
              std::bit_cast<double>(static_cast<int64_t>(rng_()) << 20),
              text(false),
              text(true),
              {}};
    if (std::isnan(r.f)) r.f = 1.5f;
    if (std::isnan(r.d)) r.d = 2.5;
    for (int n = pick(4); n > 0; --n) r.sub.push_back({text(false).substr(0, 30), integer()});
    return r;
  }

 private:
  std::mt19937 rng_;
};

// Row r must already exist; emptying the subview first keeps earlier sub rows from surviving under
// the new ones.
void store(View v, int r, const ItemRow& m) {
  v.setInt(r, "i", m.i);
  v.setLong(r, "l", m.l);
  v.setFloat(r, "f", m.f);
  v.setDouble(r, "d", m.d);
  v.setString(r, "s", m.s);
  v.setBytes(r, "b", m.b);
  View sub = v.getSubview(r, "sub");
  sub.setSize(0);
  for (const SubRow& s : m.sub) sub.add(Row().setString("k", s.k).setInt("v", s.v));
}

// Floats and doubles are compared as bits, so 0.0 against -0.0 fails; an ASSERT returns only from
// this helper, so callers check HasFatalFailure.
void expectEqual(const View& v, const std::vector<ItemRow>& model, const std::string& when) {
  ASSERT_EQ(v.size(), static_cast<int>(model.size())) << when;
  for (int r = 0; r < v.size(); ++r) {
    const ItemRow& m = model[r];
    ASSERT_EQ(v.getInt(r, "i"), m.i) << when << " row " << r;
    ASSERT_EQ(v.getLong(r, "l"), m.l) << when << " row " << r;
    ASSERT_EQ(std::bit_cast<uint32_t>(v.getFloat(r, "f")), std::bit_cast<uint32_t>(m.f)) << when << " row " << r;
    ASSERT_EQ(std::bit_cast<uint64_t>(v.getDouble(r, "d")), std::bit_cast<uint64_t>(m.d)) << when << " row " << r;
    ASSERT_EQ(v.getString(r, "s"), m.s) << when << " row " << r;
    ASSERT_EQ(v.getBytes(r, "b"), m.b) << when << " row " << r;
    View sub = v.getSubview(r, "sub");
    ASSERT_EQ(sub.size(), static_cast<int>(m.sub.size())) << when << " row " << r;
    for (int k = 0; k < sub.size(); ++k) {
      ASSERT_EQ(sub.getString(k, "k"), m.sub[k].k) << when;
      ASSERT_EQ(sub.getInt(k, "v"), m.sub[k].v) << when;
    }
  }
}

// The size the same content takes when written fresh.
size_t canonicalSize(const std::vector<ItemRow>& model) {
  // Writes the model once into memory; bytes stays valid after the move because s owns the file
  // while s lives.
  auto file = std::make_unique<mkfile::MemoryFile>();
  auto* bytes = file.get();
  Storage s(std::move(file));
  View v = s.getAs(kStructure);
  v.insertRows(0, static_cast<int>(model.size()));
  for (size_t r = 0; r < model.size(); ++r) store(v, static_cast<int>(r), model[r]);
  s.commit();
  return bytes->content().size();
}

// Each of 24 seeds runs 120 steps on one file, checking it against the model after every commit
// and every reopen.
TEST(Model, RandomEditsCommitsAndReopensMatchTheModel) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    TempDir dir;
    std::string path = dir.path("model.mk");
    Generator gen(seed);
    std::vector<ItemRow> model;
    size_t largestCanonical = 0;
    auto storage = std::make_unique<Storage>(Storage::open(path, Mode::ReadWrite));
    storage->getAs(kStructure);
    for (int step = 0; step < 120; ++step) {
      View v = storage->view("items");
      // Of ten outcomes: 0-2 insert (also whenever the model is empty), 3 remove, 4-6 edit one
      // row, 7-8 commit, 9 commit, reopen read-only and verify.
      int op = gen.pick(10);
      std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      if (op < 3 || model.empty()) {
        // Any position from 0 to the row count, so appending at the end is covered.
        int at = gen.pick(static_cast<int>(model.size()) + 1);
        ItemRow m = gen.row();
        v.insertRows(at);
        store(v, at, m);
        model.insert(model.begin() + at, m);
      } else if (op < 4) {
        int at = gen.pick(static_cast<int>(model.size()));
        // count runs from 1 to the rows left from at, capped at 3: with 5 rows and at = 4 only 1
        // is possible.
        int count = 1 + gen.pick(std::min<int>(3, static_cast<int>(model.size()) - at));
        v.removeRows(at, count);
        model.erase(model.begin() + at, model.begin() + at + count);
      } else if (op < 7) {
        int at = gen.pick(static_cast<int>(model.size()));
        ItemRow fresh = gen.row();
        ItemRow& m = model[at];
        switch (gen.pick(4)) {
          case 0:
            m.i = fresh.i;
            v.setInt(at, "i", m.i);
            break;
          case 1:
            m.s = fresh.s;
            v.setString(at, "s", m.s);
            break;
          case 2:
            m.b = fresh.b;
            v.setBytes(at, "b", m.b);
            break;
          default:
            m.sub.push_back({fresh.s.substr(0, 10), fresh.i});
            v.getSubview(at, "sub").add(Row().setString("k", m.sub.back().k).setInt("v", m.sub.back().v));
        }
      } else if (op < 9) {
        ASSERT_TRUE(storage->commit()) << when;
        expectEqual(storage->view("items"), model, when + " after commit");
      } else {
        ASSERT_TRUE(storage->commit()) << when;
        // The writer is closed before the read-only open, and a fresh writer carries on
        // afterwards.
        storage.reset();
        Storage check = Storage::open(path, Mode::ReadOnly);
        check.verify();
        expectEqual(check.view("items"), model, when + " after reopen");
        storage = std::make_unique<Storage>(Storage::open(path, Mode::ReadWrite));
      }
      if (HasFatalFailure()) return;
      // Sizes are sampled only after commits, when the file holds the model.
      if (op >= 7) largestCanonical = std::max(largestCanonical, canonicalSize(model));
    }
    ASSERT_TRUE(storage->commit());
    storage.reset();
    expectEqual(Storage::open(path, Mode::ReadOnly).view("items"), model, "at the end");
    // The final content is measured too, in case it is the largest.
    largestCanonical = std::max(largestCanonical, canonicalSize(model));
    // Freed space is reused: the file stays within a small multiple of what
    // its largest content ever needed.
    EXPECT_LT(std::filesystem::file_size(path), 3 * largestCanonical + 4096) << "seed " << seed;
  }
}

}  // namespace
