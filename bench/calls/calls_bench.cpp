// The row-changing and datafile calls at the sizes pages reach: 100,000
// inserts with automatic ids followed by one save, and storing a 100 MB file.
// Requests go through the dispatcher as posted bodies, as pages send them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "app/datacenter.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time from `from` until now, in seconds, by the steady clock.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A datafile with an empty items table that receives automatic ids.
void makeNews(const std::string& path) {
  // Removed first, so each call builds the datafile anew rather than opening the rows of an
  // earlier iteration.
  std::filesystem::remove(path);
  mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
  s.getAs("items[id:I,title:S,score:I]");
  // The single sys_view row ties the items view to its id field with the value 1; the inserts
  // below send no id, so their ids come from this row.
  s.getAs("sys_view[viewname:S,aidfield:B,aidvalue:I]")
      .add(mkfile::Row().setString("viewname", "items").setBytes("aidfield", "id").setInt("aidvalue", 1));
  s.commit();
}

void InsertRowsThenSave(benchmark::State& state) {
  TempDir dir;
  std::string path = dir.path("news.mk");
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Rebuilt inside the loop: each of the 3 iterations inserts into an empty table, so 100,000
    // rows do not pile up into 300,000.
    makeNews(path);
    vistrel::testing::ScriptedUserInterface ui;
    vistrel::app::DataCenter center(ui, vistrel::text::CodePage::utf8());
    center.databases().openDatabase(path, "news", vistrel::store::OpenMode::ReadWrite);
    // The clock starts after the datafile is built and opened, so only the posted requests are
    // timed.
    auto start = Clock::now();
    for (int i = 0; i < rows; ++i)
      center.processPostedData(R"({"function":"sql_insert","from":"news.items","pos":"end","title":"row )" +
                               std::to_string(i) + R"(","score":)" + std::to_string(i % 97) + "}");
    double inserting = seconds(start);
    start = Clock::now();
    center.processPostedData(R"({"function":"data_saveDB","dbnamespace":"news"})");
    double saving = seconds(start);
    // The manual time is the sum of the two timed phases alone.
    state.SetIterationTime(inserting + saving);
    state.counters["insert_ms"] = inserting * 1e3;
    state.counters["save_ms"] = saving * 1e3;
  }
}
BENCHMARK(InsertRowsThenSave)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void AddFile100MB(benchmark::State& state) {
  TempDir dir;
  std::string file = dir.path("big.bin");
  std::string bytes(100u << 20, '\0');
  // A fixed seed gives the same 100 MiB of bytes on every run, written once before the loop.
  std::mt19937 rng(7);
  for (char& c : bytes) c = static_cast<char>(rng());
  writeBytes(file, bytes);
  bytes.clear();
  for (auto _ : state) {
    std::string path = dir.path("files.mk");
    // Removed each time, so every iteration adds the file to a datafile without the previous
    // iteration's copy.
    std::filesystem::remove(path);
    vistrel::testing::ScriptedUserInterface ui;
    vistrel::app::DataCenter center(ui, vistrel::text::CodePage::utf8());
    center.databases().openDatabase(path, "files", vistrel::store::OpenMode::ReadWrite);
    auto start = Clock::now();
    center.processPostedData(R"({"function":"data_addfile","dbnamespace":"files","filename":")" + file + "\"}");
    double adding = seconds(start);
    start = Clock::now();
    center.processPostedData(R"({"function":"data_saveDB","dbnamespace":"files"})");
    double saving = seconds(start);
    state.SetIterationTime(adding + saving);
    state.counters["addfile_ms"] = adding * 1e3;
    state.counters["save_ms"] = saving * 1e3;
  }
}
BENCHMARK(AddFile100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
