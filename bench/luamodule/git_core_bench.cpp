// git.core against the tools it replaces, on the same bytes in one run:
//   "sha" over 256 MB vs sha1sum of a file with those bytes and vs OpenSSL's
//   in-process SHA-1; deflate/inflate filters fed 64 MB of mixed text in
//   64 KB chunks vs zlib called from C with the same chunks and level.
// The closing lines give the throughput ratios.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kShaBytes = size_t{256} << 20;
constexpr size_t kTextBytes = size_t{64} << 20;
constexpr size_t kChunkBytes = size_t{64} << 10;
constexpr int kLevel = Z_DEFAULT_COMPRESSION;

std::string mixed_text(size_t size) {
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; i++) {
    std::string word;
    for (int n = 2 + rng() % 9; n > 0; n--) word += static_cast<char>('a' + rng() % 26);
    words.push_back(word);
  }
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    for (int n = 4 + rng() % 12; n > 0; n--) text += words[rng() % words.size()] + ' ';
    text += std::to_string(rng() % 1000000) + (rng() % 4 ? ".\n" : ", {\"key\": 42}\n");
  }
  text.resize(size);
  return text;
}

std::string zlib_deflate(const std::string &text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(text.data()), text.size(), 6);
  out.resize(size);
  return out;
}

std::vector<std::string> chunks_of(const std::string &data) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < data.size(); at += kChunkBytes) chunks.push_back(data.substr(at, kChunkBytes));
  return chunks;
}

// The data every benchmark shares, made once.
struct Inputs {
  std::string sha_bytes = std::string(kShaBytes, '\0');
  std::string text = mixed_text(kTextBytes);
  std::string compressed = zlib_deflate(text);
  std::vector<std::string> text_chunks = chunks_of(text);
  std::vector<std::string> compressed_chunks = chunks_of(compressed);
  std::string sha_file;

  Inputs() {
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < kShaBytes; i += 8) {
      uint64_t r = rng();
      std::copy_n(reinterpret_cast<const char *>(&r), 8, sha_bytes.begin() + i);
    }
    sha_file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/git_core_bench_sha.bin";
    FILE *f = std::fopen(sha_file.c_str(), "wb");
    if (!f || std::fwrite(sha_bytes.data(), 1, sha_bytes.size(), f) != sha_bytes.size()) std::abort();
    std::fclose(f);
  }
  ~Inputs() { std::remove(sha_file.c_str()); }
};

Inputs &inputs() {
  static Inputs shared;
  return shared;
}

void push_string_array(lua_State *L, const std::vector<std::string> &strings) {
  lua_createtable(L, static_cast<int>(strings.size()), 0);
  for (size_t i = 0; i < strings.size(); i++) {
    lua_pushlstring(L, strings[i].data(), strings[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// A Lua state with the built core.so loaded and the inputs as globals.
class LuaBench {
 public:
  LuaBench() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_pushlstring(L, inputs().sha_bytes.data(), inputs().sha_bytes.size());
    lua_setglobal(L, "sha_bytes");
    push_string_array(L, inputs().text_chunks);
    lua_setglobal(L, "text_chunks");
    push_string_array(L, inputs().compressed_chunks);
    lua_setglobal(L, "compressed_chunks");
    run("package.cpath = '" GIT_CORE_BENCH_MODULE_DIR "/?.so'\n"
        "core = require 'git.core'\n"
        "function digest() return core.sha(sha_bytes) end\n"
        "function deflate_all(level)\n"
        "  local d, n = core.deflate(level), 0\n"
        "  for i = 1, #text_chunks do n = n + #d(text_chunks[i]) end\n"
        "  return n + #d()\n"
        "end\n"
        "function inflate_all()\n"
        "  local f, n = core.inflate(), 0\n"
        "  for i = 1, #compressed_chunks do n = n + #f(compressed_chunks[i]) end\n"
        "  return n\n"
        "end\n");
  }
  ~LuaBench() { lua_close(L); }

  // Calls global function `name` (with an optional number) and returns its result.
  std::string call(const char *name, int nargs = 0, double arg = 0) {
    lua_getglobal(L, name);
    if (nargs) lua_pushnumber(L, arg);
    if (lua_pcall(L, nargs, 1, 0) != 0) fail();
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    std::string result(s, len);
    lua_pop(L, 1);
    return result;
  }

 private:
  void run(const char *source) {
    if (luaL_dostring(L, source) != 0) fail();
  }
  [[noreturn]] void fail() {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_State *L;
};

LuaBench &lua() {
  static LuaBench shared;
  return shared;
}

std::string openssl_sha1(const std::string &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(digest), len);
}

void BM_ShaLua(benchmark::State &state) {
  if (lua().call("digest") != openssl_sha1(inputs().sha_bytes)) state.SkipWithError("digest differs from OpenSSL's");
  for (auto _ : state) benchmark::DoNotOptimize(lua().call("digest"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

void BM_ShaOpenSsl(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(openssl_sha1(inputs().sha_bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

void BM_ShaSha1sum(benchmark::State &state) {
  const std::string command = "sha1sum " + inputs().sha_file + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha1sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

void BM_DeflateLuaFilter(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(lua().call("deflate_all", 1, kLevel));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

// zlib driven from C the usual way: same chunks, same level, one output buffer.
void BM_DeflateZlib(benchmark::State &state) {
  std::vector<unsigned char> out(kChunkBytes);
  for (auto _ : state) {
    z_stream stream{};
    deflateInit(&stream, kLevel);
    size_t produced = 0;
    const auto &chunks = inputs().text_chunks;
    for (size_t i = 0; i <= chunks.size(); i++) {
      bool last = i == chunks.size();
      stream.next_in = last ? nullptr : reinterpret_cast<Bytef *>(const_cast<char *>(chunks[i].data()));
      stream.avail_in = last ? 0 : static_cast<uInt>(chunks[i].size());
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
      } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

void BM_InflateLuaFilter(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(lua().call("inflate_all"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

void BM_InflateZlib(benchmark::State &state) {
  std::vector<unsigned char> out(kChunkBytes);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 47);
    size_t produced = 0;
    for (const auto &chunk : inputs().compressed_chunks) {
      stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.data()));
      stream.avail_in = static_cast<uInt>(chunk.size());
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        inflate(&stream, Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
      } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    if (produced != kTextBytes) state.SkipWithError("inflate lost bytes");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

BENCHMARK(BM_ShaLua)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaSha1sum)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaOpenSsl)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateLuaFilter)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLuaFilter)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output as usual, plus the median throughput of every benchmark for
// the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
        rates_[run.run_name.function_name].push_back(rate->second.value);
    }
  }

  void PrintRatios() {
    print("sha vs sha1sum", "BM_ShaLua", "BM_ShaSha1sum", 1.0);
    print("sha vs OpenSSL in-process", "BM_ShaLua", "BM_ShaOpenSsl", 0.8);
    print("deflate filter vs raw zlib", "BM_DeflateLuaFilter", "BM_DeflateZlib", 0.95);
    print("inflate filter vs raw zlib", "BM_InflateLuaFilter", "BM_InflateZlib", 0.95);
  }

 private:
  double median(const std::string &name) {
    auto &v = rates_[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  void print(const char *label, const std::string &ours, const std::string &theirs, double target) {
    double a = median(ours), b = median(theirs);
    if (a == 0 || b == 0) return;
    std::printf("ratio %-28s %5.2f  (target >= %.2f; %.0f vs %.0f MB/s)\n", label, a / b, target,
                a / 1e6, b / 1e6);
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
