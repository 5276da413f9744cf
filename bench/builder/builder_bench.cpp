// The standalone builder writes a runtime image and the datafiles after it;
// it should cost little more than the shell concatenating the same files.
// Inputs: a ~20 MB runtime that carries a small datafile of its own (left
// out of the image) and 200 MB of datafiles in two files. The folder is
// $VISTREL_BENCH_DIR, or a fresh one in the temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder/standalone_builder.h"
#include "mkfile/mkfile.h"
#include "store/database_registry.h"
#include "support/scripted_user_interface.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = size_t{1} << 20;

void writePseudoRandom(std::ofstream& out, size_t bytes, uint64_t seed) {
  std::string block(kMiB, '\0');
  uint64_t x = seed | 1;
  for (size_t written = 0; written < bytes; written += block.size()) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&block[i], &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
}

struct Inputs {
  fs::path folder;
  std::string runtime, bareImage, first, second, output;
  std::string list, catCommand;

  Inputs() {
    if (const char* chosen = std::getenv("VISTREL_BENCH_DIR")) {
      folder = fs::path(chosen) / "builder-bench";
      fs::create_directories(folder);
    } else {
      std::string pattern = (fs::temp_directory_path() / "builder-bench-XXXXXX").string();
      folder = ::mkdtemp(pattern.data());
    }
    runtime = (folder / "runtime").string();
    bareImage = (folder / "runtime-image").string();
    first = (folder / "first.box").string();
    second = (folder / "second.box").string();
    output = (folder / "out.exe").string();
    {
      std::ofstream image(bareImage, std::ios::binary);
      writePseudoRandom(image, 20 * kMiB, 1);
    }
    std::string carried = (folder / "carried.mk").string();
    {
      mkfile::Storage s = mkfile::Storage::open(carried, mkfile::Mode::ReadWrite);
      s.getAs("sys_info[name:S,value:B]")
          .add(mkfile::Row().setString("name", "namespace").setBytes("value", "carried"));
      s.commit();
    }
    fs::copy_file(bareImage, runtime, fs::copy_options::overwrite_existing);
    {
      std::ifstream in(carried, std::ios::binary);
      std::ofstream out(runtime, std::ios::binary | std::ios::app);
      out << in.rdbuf();
    }
    fs::remove(carried);
    for (auto [path, seed] : {std::pair{first, 2}, std::pair{second, 3}}) {
      std::ofstream data(path, std::ios::binary);
      writePseudoRandom(data, 100 * kMiB, seed);
    }
    list = first + "," + second;
    // The same bytes the builder writes: the image, then the last listed first.
    catCommand = "cat '" + bareImage + "' '" + second + "' '" + first + "' > '" + output + "'";
  }
  ~Inputs() { fs::remove_all(folder); }
};

Inputs& inputs() {
  static Inputs shared;
  return shared;
}

double runBuilder(Inputs& in) {
  vistrel::testing::ScriptedUserInterface ui;
  ui.program = in.runtime;
  ui.answerDialog(in.output);
  vistrel::text::CodePage page = vistrel::text::CodePage::utf8();
  vistrel::store::DatabaseRegistry registry(ui, page);
  auto start = std::chrono::steady_clock::now();
  bool built = vistrel::builder::buildStandaloneExecutable(in.list, {registry, ui, page});
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!built) std::abort();
  return seconds;
}

double runCat(Inputs& in) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(in.catCommand.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Builder(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    fs::remove(in.output);
    state.SetIterationTime(runBuilder(in));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.output)));
}

void BM_Cat(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    fs::remove(in.output);
    state.SetIterationTime(runCat(in));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.output)));
}

// Both side by side in every iteration, so the disk and the other users of
// the machine weigh on them alike; "ratio" is the builder's total time over
// cat's and must stay at or below 1.2.
void BM_BuilderOverCat(benchmark::State& state) {
  Inputs& in = inputs();
  double builder = 0, cat = 0;
  for (auto _ : state) {
    fs::remove(in.output);
    double b = runBuilder(in);
    fs::remove(in.output);
    double c = runCat(in);
    builder += b;
    cat += c;
    state.SetIterationTime(b);
  }
  state.counters["builder_s"] = benchmark::Counter(builder / static_cast<double>(state.iterations()));
  state.counters["cat_s"] = benchmark::Counter(cat / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(builder / cat);
}

BENCHMARK(BM_Builder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuilderOverCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
