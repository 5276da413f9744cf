// How fast the request flow answers the two requests a page makes most:
//
// - a stored file of 10 MB served from a read-only datafile, next to what it
//   cannot beat, one memcpy of 10 MB plus the library's read of the value.
//   serveStoredFile should stay within 1.5 times that: one copy into the
//   response, no more.
// - sql_query through processPostedData on a view of 10,000 and 100,000
//   short rows: one row by an integer condition, and every row. The answer's
//   size is a counter; the styled writer alone runs on the same rows, so the
//   10,000 to 100,000 ratio shows whether writing is linear in the answer.
//
// Datafiles are built once per process, when a benchmark first needs them, in
// $VISTREL_BENCH_DIR or else a fresh folder under the temporary folder, and
// removed at exit.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "app/datacenter.h"
#include "common/bench_folder.h"
#include "mkfile/mkfile.h"
#include "protocol/stored_file.h"
#include "script/json_text.h"
#include "support/scripted_user_interface.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 10 << 20;
constexpr char kFileName[] = "big.bin";
constexpr char kItemsLayout[] = "items[id:I,title:S,data:B]";

BenchFolder& workspace() {
  static BenchFolder folder("app-bench");
  return folder;
}

const vistrel::text::CodePage& codePage() {
  static const vistrel::text::CodePage page = vistrel::text::CodePage::utf8();
  return page;
}

// --- One large stored file -------------------------------------------------

// A datafile whose box_files holds one 10 MB value among a few small ones,
// opened read-only as the runtime opens its own appended datafiles.
struct StoredFile {
  StoredFile() {
    std::string path = workspace().path("files.bdb");
    {
      mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
      mkfile::View files = s.getAs("box_files[filename:S,data:B]");
      files.add(mkfile::Row().setString("filename", "index.html").setBytes("data", "<p>index</p>"));
      std::string big(kFileBytes, '\0');
      for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 13));
      files.add(mkfile::Row().setString("filename", kFileName).setBytes("data", big));
      files.add(mkfile::Row().setString("filename", "style.css").setBytes("data", "p{}"));
      if (!s.commit()) throw std::runtime_error("cannot write " + path);
    }
    storage = std::make_unique<mkfile::Storage>(mkfile::Storage::open(path, mkfile::Mode::ReadOnly));
  }
  std::unique_ptr<mkfile::Storage> storage;
};

StoredFile& storedFile() {
  static StoredFile f;
  return f;
}

// The floor: the library's read of the value and one copy of it. The target
// buffer is kept across iterations, as the response string is below.
void BM_MemcpyPlusRead(benchmark::State& state) {
  mkfile::Storage& s = *storedFile().storage;
  std::unique_ptr<char[]> target(new char[kFileBytes]);
  for (auto _ : state) {
    mkfile::View files = s.view("box_files");
    std::string_view bytes = files.getBytes(1, "data");
    std::memcpy(target.get(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_ServeStoredFile(benchmark::State& state) {
  mkfile::Storage& s = *storedFile().storage;
  vistrel::testing::ScriptedUserInterface ui;
  std::string response;
  for (auto _ : state) {
    if (!vistrel::protocol::serveStoredFile(s, "box_files", kFileName, response, codePage(), ui))
      state.SkipWithError("the stored file was not served");
    benchmark::DoNotOptimize(response.data());
    benchmark::ClobberMemory();
  }
  if (response.size() != kFileBytes) state.SkipWithError("the stored file was served with another size");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// The same two with a new buffer per request, as a response that is handed
// to the browser and not reused: the page faults of the fresh buffer count.
void BM_MemcpyPlusReadFreshBuffer(benchmark::State& state) {
  mkfile::Storage& s = *storedFile().storage;
  for (auto _ : state) {
    mkfile::View files = s.view("box_files");
    std::string_view bytes = files.getBytes(1, "data");
    std::unique_ptr<char[]> target(new char[bytes.size()]);
    std::memcpy(target.get(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_ServeStoredFileFreshBuffer(benchmark::State& state) {
  mkfile::Storage& s = *storedFile().storage;
  vistrel::testing::ScriptedUserInterface ui;
  for (auto _ : state) {
    std::string response;
    if (!vistrel::protocol::serveStoredFile(s, "box_files", kFileName, response, codePage(), ui))
      state.SkipWithError("the stored file was not served");
    benchmark::DoNotOptimize(response.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_MemcpyPlusRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStoredFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPlusReadFreshBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStoredFileFreshBuffer)->Unit(benchmark::kMicrosecond);

// --- sql_query over many short rows ----------------------------------------

std::string itemsPath(int rows) {
  static std::map<int, std::string> built;
  auto it = built.find(rows);
  if (it != built.end()) return it->second;
  std::string path = workspace().path("items" + std::to_string(rows) + ".bdb");
  {
    mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
    mkfile::View items = s.getAs(kItemsLayout);
    for (int id = 1; id <= rows; ++id)
      items.add(
          mkfile::Row().setInt("id", id).setString("title", "item " + std::to_string(id)).setBytes("data", "abcd"));
    if (!s.commit()) throw std::runtime_error("cannot write " + path);
  }
  return built[rows] = path;
}

// The runtime with the items registered read-only under "news".
struct QuerySession {
  explicit QuerySession(int rows) : center(ui, codePage()) {
    if (!center.databases().openDatabase(itemsPath(rows), "news", vistrel::store::OpenMode::ReadOnly))
      throw std::runtime_error("cannot open the items datafile");
  }
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::app::DataCenter center;
};

void runQueryBenchmark(benchmark::State& state, const std::string& query) {
  int rows = static_cast<int>(state.range(0));
  QuerySession session(rows);
  std::string body = R"({"function":"sql_query","querystr":")" + query + R"("})";
  std::string answer;
  for (auto _ : state) {
    answer = session.center.processPostedData(body);
    benchmark::DoNotOptimize(answer.data());
  }
  if (answer.empty() || answer[0] != '[') state.SkipWithError(("unexpected answer: " + answer.substr(0, 80)).c_str());
  if (!session.ui.messages.empty()) state.SkipWithError(("a message was shown: " + session.ui.messages[0]).c_str());
  state.counters["rows"] = rows;
  state.counters["time_per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

// Every id is distinct, so exactly one row meets the condition; it lies in the
// middle, so a scan pays for half the view at least.
void BM_QueryOneRowByInteger(benchmark::State& state) {
  runQueryBenchmark(state, "select id,title from news.items where id=" + std::to_string(state.range(0) / 2));
}

void BM_QueryAllRows(benchmark::State& state) { runQueryBenchmark(state, "select id,title,data from news.items"); }

BENCHMARK(BM_QueryOneRowByInteger)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryAllRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The styled writer alone on the rows the full query builds: its time per
// row should not grow with the rows beyond what cache misses on jsoncpp's
// node-per-member tree add.
void BM_WriteStyledRows(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  Json::Value result(Json::arrayValue);
  for (int id = 1; id <= rows; ++id) {
    Json::Value object(Json::objectValue);
    object["id"] = id;
    object["title"] = "item " + std::to_string(id);
    object["data"] = "abcd";
    result.append(std::move(object));
  }
  // One buffer for every iteration, so that the figure is the writer's own
  // work: the page faults of a fresh buffer of many MB weigh more than the
  // writing on a virtual machine, and the full query above already has them.
  std::string answer;
  for (auto _ : state) {
    answer.clear();
    vistrel::script::appendStyledJson(result, codePage(), answer);
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["rows"] = rows;
  state.counters["time_per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

BENCHMARK(BM_WriteStyledRows)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
