// How fast the datafile library does the work we compare with Metakit:
// opening a large datafile, reading a large value, find and select over
// 100,000 rows, inserting and committing those rows, and changing one row of
// a 200 MB datafile.
//
// The datafiles are built once per process, when a benchmark first needs
// them, in $VISTREL_BENCH_DIR or else a fresh folder under the temporary
// folder, and removed at exit. Benchmarks whose setup must stay out of the
// figure time themselves (manual time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bench_folder.h"
#include "common/run_benchmarks.h"
#include "mkfile/file_strategy.h"
#include "mkfile/mkfile.h"

namespace {

namespace fs = std::filesystem;
using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

constexpr int kItems = 100000;
constexpr int kSmallItems = 1000;
constexpr uint32_t kMiB = 1 << 20;
constexpr char kItemsLayout[] = "items[id:I,name:S,value:I,group:I]";
constexpr char kBoxLayout[] = "box_files[id:I,filename:S,data:B]";

BenchFolder& workspace() {
  static BenchFolder folder("mkfile-bench");
  return folder;
}

// The rows of the items view, made up front so that inserting times only the library.
struct ItemSource {
  std::vector<std::string> names;
  std::vector<int32_t> values;
  int rows() const { return static_cast<int>(names.size()); }
};

ItemSource makeItems(int rows) {
  ItemSource s;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> value(0, 1'000'000'000);
  for (int i = 0; i < rows; ++i) {
    s.names.push_back("item" + std::to_string(i));
    s.values.push_back(value(rng));
  }
  return s;
}

const ItemSource& items() {
  static const ItemSource s = makeItems(kItems);
  return s;
}

void addRows(View& v, const ItemSource& s) {
  for (int i = 0; i < s.rows(); ++i)
    v.add(Row().setInt("id", i).setString("name", s.names[i]).setInt("value", s.values[i]).setInt("group", i % 10));
}

void insertThenSet(View& v, const ItemSource& s) {
  int first = v.size();
  v.insertRows(first, s.rows());
  for (int i = 0; i < s.rows(); ++i) {
    v.setInt(first + i, "id", i);
    v.setString(first + i, "name", s.names[i]);
    v.setInt(first + i, "value", s.values[i]);
    v.setInt(first + i, "group", i % 10);
  }
}

// box_files with one value of firstSize bytes then `more` values of 1 MiB,
// and, when smallItems > 0, that many rows of items.
std::string buildBoxFile(const char* name, uint32_t firstSize, int more, int smallItems) {
  std::string path = workspace().path(name);
  Storage s = Storage::open(path, Mode::ReadWrite);
  View box = s.getAs(kBoxLayout);
  std::mt19937_64 rng(11);
  for (int i = 0; i <= more; ++i)
    box.add(Row()
                .setInt("id", i)
                .setString("filename", "file" + std::to_string(i) + ".bin")
                .setBytes("data", randomBytes(rng, i == 0 ? firstSize : kMiB)));
  if (smallItems > 0) {
    View v = s.getAs(kItemsLayout);
    addRows(v, makeItems(smallItems));
  }
  if (!s.commit()) throw std::runtime_error("cannot write " + path);
  return path;
}

const std::string& boxFile50() {
  static const std::string path = buildBoxFile("box50.mk", 10 * kMiB, 40, 0);
  return path;
}

const std::string& boxFile200() {
  static const std::string path = buildBoxFile("box200.mk", kMiB, 199, kSmallItems);
  return path;
}

const std::string& itemsFile() {
  static const std::string path = [] {
    std::string p = workspace().path("items.mk");
    Storage s = Storage::open(p, Mode::ReadWrite);
    View v = s.getAs(kItemsLayout);
    addRows(v, items());
    if (!s.commit()) throw std::runtime_error("cannot write " + p);
    return p;
  }();
  return path;
}

Storage openForWriting(const std::string& path, bool synced) {
  // Unsynced tells what a commit costs us apart from the disk's flushes.
  return synced ? Storage::open(path, Mode::ReadWrite) : Storage(mkfile::withoutSync(mkfile::openFile(path, true)));
}

template <typename Work>
void timeManually(benchmark::State& state, Work&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// ---- reading ----

void openAndReadRow(benchmark::State& state) {
  const std::string& path = boxFile50();
  for (auto _ : state) {
    Storage s = Storage::open(path, Mode::ReadOnly);
    View v = s.view("box_files");
    int32_t id = v.getInt(0, "id");
    std::string_view filename = v.getString(0, "filename");
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(filename.data());
    if (filename != "file0.bin") state.SkipWithError("row 0 reads wrong");
  }
}

std::string copyBigValue(View& v) {
  std::string copy(v.getBytes(0, "data"));
  benchmark::DoNotOptimize(copy.data());
  return copy;
}

void readBigValueAfterOpen(benchmark::State& state) {
  const std::string& path = boxFile50();
  for (auto _ : state) {
    Storage s = Storage::open(path, Mode::ReadOnly);
    View v = s.view("box_files");
    if (copyBigValue(v).size() != 10 * kMiB) state.SkipWithError("the 10 MB value reads wrong");
  }
}

void readBigValueAgain(benchmark::State& state) {
  Storage s = Storage::open(boxFile50(), Mode::ReadOnly);
  View v = s.view("box_files");
  copyBigValue(v);
  for (auto _ : state)
    if (copyBigValue(v).size() != 10 * kMiB) state.SkipWithError("the 10 MB value reads wrong");
}

struct Query {
  const char* name;
  bool select;
  Row key;
  int expected;  // the row found, or the number of rows selected
};

const std::vector<Query>& queries() {
  static const std::vector<Query> all = {
      {"find_int", false, Row().setInt("id", kItems - 1), kItems - 1},
      {"find_string", false, Row().setString("name", "item" + std::to_string(kItems - 1)), kItems - 1},
      {"select_int", true, Row().setInt("group", 3), kItems / 10},
      {"select_string", true, Row().setString("name", "item" + std::to_string(kItems - 1)), 1},
  };
  return all;
}

int runQuery(const View& v, const Query& q) { return q.select ? v.select(q.key).size() : v.find(q.key); }

// On a storage that stays open, as an application that queries it again and again.
void queryOpenStorage(benchmark::State& state, const Query& q) {
  Storage s = Storage::open(itemsFile(), Mode::ReadOnly);
  View v = s.view("items");
  for (auto _ : state)
    if (runQuery(v, q) != q.expected) state.SkipWithError("wrong answer");
}

// The first query after opening, which also pays for reading the columns' layout.
void queryFreshStorage(benchmark::State& state, const Query& q) {
  const std::string& path = itemsFile();
  for (auto _ : state) {
    Storage s = Storage::open(path, Mode::ReadOnly);
    View v = s.view("items");
    int answer = 0;
    timeManually(state, [&] { answer = runQuery(v, q); });
    if (answer != q.expected) state.SkipWithError("wrong answer");
  }
}

// ---- writing ----

struct InsertWay {
  const char* name;
  void (*fill)(View&, const ItemSource&);
};

constexpr InsertWay kInsertWays[] = {{"add_row", addRows}, {"insert_rows_then_set", insertThenSet}};

void insertItems(benchmark::State& state, InsertWay way) {
  const ItemSource& source = items();
  for (auto _ : state) {
    Storage s;
    View v = s.getAs(kItemsLayout);
    timeManually(state, [&] { way.fill(v, source); });
    if (v.size() != kItems) state.SkipWithError("wrong row count");
  }
}

void commitNewItems(benchmark::State& state, bool synced) {
  const ItemSource& source = items();
  std::string path = workspace().path("new-items.mk");
  for (auto _ : state) {
    fs::remove(path);
    Storage s = openForWriting(path, synced);
    View v = s.getAs(kItemsLayout);
    addRows(v, source);
    bool ok = false;
    timeManually(state, [&] { ok = s.commit(); });
    if (!ok) state.SkipWithError("commit failed");
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}

struct OneRowChange {
  const char* name;
  const char* view;
  const char* property;
  int row;
  bool synced;
};

constexpr OneRowChange kOneRowChanges[] = {
    {"items_value", "items", "value", kSmallItems / 2, true},
    {"items_value_unsynced", "items", "value", kSmallItems / 2, false},
    {"box_files_id", "box_files", "id", 100, true},
};

// Sets one small value and commits, again and again on the same open storage:
// the cost must follow the change, not the 200 MB around it.
void commitOneRow(benchmark::State& state, OneRowChange change) {
  const std::string& path = boxFile200();
  Storage s = openForWriting(path, change.synced);
  View v = s.view(change.view);
  auto before = fs::file_size(path);
  int32_t value = v.getInt(change.row, change.property);
  for (auto _ : state) {
    v.setInt(change.row, change.property, ++value);
    if (!s.commit()) state.SkipWithError("commit failed");
  }
  auto after = fs::file_size(path);
  state.counters["growth_bytes_per_commit"] =
      static_cast<double>(after - before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["file_MB"] = static_cast<double>(after) / 1e6;
}

void registerAll() {
  auto common = [](benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  };
  common(benchmark::RegisterBenchmark("open_50MB_read_row0", openAndReadRow));
  common(benchmark::RegisterBenchmark("read_10MB/after_open", readBigValueAfterOpen));
  common(benchmark::RegisterBenchmark("read_10MB/again", readBigValueAgain));
  for (const Query& q : queries()) {
    common(benchmark::RegisterBenchmark((std::string(q.name) + "/open_storage").c_str(), queryOpenStorage, q));
    common(benchmark::RegisterBenchmark((std::string(q.name) + "/fresh_storage").c_str(), queryFreshStorage, q))
        ->UseManualTime();
  }
  for (const InsertWay& way : kInsertWays)
    common(benchmark::RegisterBenchmark((std::string("insert_100k/") + way.name).c_str(), insertItems, way))
        ->UseManualTime()
        ->Iterations(10);
  for (bool synced : {true, false})
    common(benchmark::RegisterBenchmark(synced ? "commit_100k/synced" : "commit_100k/unsynced", commitNewItems, synced))
        ->UseManualTime()
        ->Iterations(10);
  for (const OneRowChange& change : kOneRowChanges)
    common(
        benchmark::RegisterBenchmark((std::string("commit_1_row_200MB/") + change.name).c_str(), commitOneRow, change))
        ->Iterations(50);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return runBenchmarks(argc, argv);
}
