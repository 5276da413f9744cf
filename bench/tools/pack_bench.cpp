// Packing an application folder should cost little more than copying it:
// at most 1.3 times `cp -r` of the same folder, both run side by side in
// each iteration. The folder (2,000 files, 500 MB, sizes from 1 KB to
// 0.5 MB) is made once in $VISTREL_BENCH_DIR, or else in the temporary
// folder. Neither side syncs to the disk: cp -r does not, and the pack
// writes a temporary file that it renames once complete.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pack_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr uint64_t kTotalBytes = uint64_t{500} << 20;

// Incompressible bytes, so no layer below can take a shortcut.
void writePseudoRandom(const fs::path& path, size_t bytes, uint64_t seed) {
  std::string block(bytes, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull | 1;
  for (size_t i = 0; i + 8 <= block.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&block[i], &x, 8);
  }
  std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
}

struct Inputs {
  fs::path root, folder, copy, output;
  std::string cpCommand;

  Inputs() {
    if (const char* chosen = std::getenv("VISTREL_BENCH_DIR")) {
      root = fs::path(chosen) / "pack-bench";
      fs::create_directories(root);
    } else {
      std::string pattern = (fs::temp_directory_path() / "pack-bench-XXXXXX").string();
      root = ::mkdtemp(pattern.data());
    }
    folder = root / "app";
    copy = root / "copy";
    output = root / "app.mk";
    fs::create_directories(folder);
    // Sizes spread evenly around the mean, in a few subfolders as an
    // application lays out its pages, pictures and sounds.
    uint64_t mean = kTotalBytes / kFiles, written = 0;
    for (int i = 0; i < kFiles; ++i) {
      size_t size = i + 1 == kFiles ? kTotalBytes - written : 1024 + (mean - 1024) * 2 * (i % 100) / 99;
      fs::path sub = folder / ("part" + std::to_string(i % 8));
      fs::create_directories(sub);
      writePseudoRandom(sub / ("File" + std::to_string(i) + ".bin"), size, i + 1);
      written += size;
    }
    std::ofstream(folder / "vistrel.json") << R"({"homeurl": "part0/file0.bin", "namespace": "bench"})";
    cpCommand = "cp -r '" + folder.string() + "' '" + copy.string() + "'";
  }
  ~Inputs() { fs::remove_all(root); }
};

Inputs& inputs() {
  static Inputs shared;
  return shared;
}

template <typename F>
double seconds(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double runPack(Inputs& in) {
  fs::remove(in.output);
  return seconds([&] { vistrel::tools::packFolder({in.folder.string(), in.output.string(), "", nullptr}); });
}

double runCopy(Inputs& in) {
  fs::remove_all(in.copy);
  return seconds([&] {
    if (std::system(in.cpCommand.c_str()) != 0) std::abort();
  });
}

void BM_Pack(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) state.SetIterationTime(runPack(in));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotalBytes));
}

void BM_CopyFolder(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) state.SetIterationTime(runCopy(in));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotalBytes));
}

// Both in every iteration, so the disk and the other users of the machine
// weigh on them alike; "ratio" is the pack's total time over cp's and must
// stay at or below 1.3.
void BM_PackOverCopy(benchmark::State& state) {
  Inputs& in = inputs();
  double pack = 0, copy = 0;
  for (auto _ : state) {
    double p = runPack(in);
    double c = runCopy(in);
    pack += p;
    copy += c;
    state.SetIterationTime(p);
  }
  state.counters["pack_s"] = benchmark::Counter(pack / static_cast<double>(state.iterations()));
  state.counters["cp_s"] = benchmark::Counter(copy / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(pack / copy);
}

BENCHMARK(BM_Pack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackOverCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
