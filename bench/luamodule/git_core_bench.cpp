// git.core against the tools it replaces, on the same bytes in one run:
//   "sha" over 256 MB vs sha1sum of a file with those bytes and vs OpenSSL's
//   in-process SHA-1; deflate/inflate filters fed 64 MB of mixed text in
//   64 KB chunks vs zlib called from C with the same chunks and level.
// The closing lines give the throughput ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <lua.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// 256 MiB (268,435,456 bytes) for the digest, and 64 MiB of text for the filters cut into 64 KiB
// pieces, which makes 1024 text chunks.
constexpr size_t kShaBytes = size_t{256} << 20;
constexpr size_t kTextBytes = size_t{64} << 20;
constexpr size_t kChunkBytes = size_t{64} << 10;
constexpr int kLevel = Z_DEFAULT_COMPRESSION;

// Reproducible text from seed 7: a vocabulary of 2000 lowercase words of 2 to 10 letters, then
// lines of 4 to 15 words, each ending in a number and then, three times in four, a full stop,
// otherwise a small JSON-like tail.
std::string mixed_text(size_t size) {
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; i++) {
    std::string word;
    for (int n = 2 + rng() % 9; n > 0; n--) word += static_cast<char>('a' + rng() % 26);
    words.push_back(word);
  }
  std::string text;
  // The last line can run past size by at most about 185 bytes (15 words of up to 11 characters,
  // six digits and the longer tail), so 256 spare bytes avoid a reallocation before resize trims
  // the text to exactly size.
  text.reserve(size + 256);
  while (text.size() < size) {
    for (int n = 4 + rng() % 12; n > 0; n--) text += words[rng() % words.size()] + ' ';
    text += std::to_string(rng() % 1000000) + (rng() % 4 ? ".\n" : ", {\"key\": 42}\n");
  }
  text.resize(size);
  return text;
}

// Compresses the whole text in one call at level 6; both inflate benchmarks cut this stream into
// their chunks.
std::string zlib_deflate(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
  out.resize(size);
  return out;
}

std::vector<std::string> chunks_of(const std::string& data) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < data.size(); at += kChunkBytes) chunks.push_back(data.substr(at, kChunkBytes));
  return chunks;
}

// The data every benchmark shares, made once.
struct Inputs {
  // Members are built in declaration order: compressed needs text, and each chunk list needs its
  // source, so these lines must stay in this order.
  std::string sha_bytes = std::string(kShaBytes, '\0');
  std::string text = mixed_text(kTextBytes);
  std::string compressed = zlib_deflate(text);
  std::vector<std::string> text_chunks = chunks_of(text);
  std::vector<std::string> compressed_chunks = chunks_of(compressed);
  std::string sha_file;

  Inputs() {
    std::mt19937_64 rng(1);
    // kShaBytes is a multiple of 8, so every 8-byte copy stays in bounds.
    for (size_t i = 0; i < kShaBytes; i += 8) {
      uint64_t r = rng();
      std::copy_n(reinterpret_cast<const char*>(&r), 8, sha_bytes.begin() + i);
    }
    // sha1sum reads the same bytes from this file. A file that cannot be opened, or a short write,
    // aborts the program, and the destructor deletes the file at exit.
    sha_file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/git_core_bench_sha.bin";
    FILE* f = std::fopen(sha_file.c_str(), "wb");
    if (!f || std::fwrite(sha_bytes.data(), 1, sha_bytes.size(), f) != sha_bytes.size()) std::abort();
    std::fclose(f);
  }
  ~Inputs() { std::remove(sha_file.c_str()); }
};

// Built on the first call, which main forces through sha_lua before any benchmark runs.
Inputs& inputs() {
  static Inputs shared;
  return shared;
}

// Leaves a new Lua table on the stack holding strings[0] at index 1 and so on, sized up front for
// that many array entries.
void push_string_array(lua_State* L, const std::vector<std::string>& strings) {
  lua_createtable(L, static_cast<int>(strings.size()), 0);
  for (size_t i = 0; i < strings.size(); i++) {
    lua_pushlstring(L, strings[i].data(), strings[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// A Lua state with the built core.so loaded and `setup` run in it. The
// digest and the filters get a state each, so that neither's data weighs on
// the other's garbage collection.
class LuaBench {
 public:
  // Libraries are opened first, then the globals, then the module and setup, because setup's
  // functions use both core and those globals; the module folder is a string literal joined into
  // the Lua source at compile time.
  explicit LuaBench(void (*push_globals)(lua_State*), const char* setup) : L(luaL_newstate()) {
    luaL_openlibs(L);
    push_globals(L);
    run("package.cpath = '" GIT_CORE_BENCH_MODULE_DIR
        "/?.so'\n"
        "core = require 'git.core'\n");
    run(setup);
  }
  ~LuaBench() { lua_close(L); }

  // Calls global function `name` (with an optional number) and returns its result.
  std::string call(const char* name, int nargs = 0, double arg = 0) {
    lua_getglobal(L, name);
    if (nargs) lua_pushnumber(L, arg);
    // On failure the error message is on top of the stack, and fail prints it before aborting.
    if (lua_pcall(L, nargs, 1, 0) != 0) fail();
    size_t len = 0;
    // A returned number is converted to its text here, so deflate_all's byte count comes back as a
    // decimal string.
    const char* s = lua_tolstring(L, -1, &len);
    std::string result(s, len);
    lua_pop(L, 1);
    return result;
  }

 private:
  void run(const char* source) {
    if (luaL_dostring(L, source) != 0) fail();
  }
  [[noreturn]] void fail() {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_State* L;
};

// The lambda captures nothing, so it converts to the function pointer that LuaBench takes; its
// pushes run inside this state before the setup script.
LuaBench& sha_lua() {
  static LuaBench shared(
      [](lua_State* L) {
        lua_pushlstring(L, inputs().sha_bytes.data(), inputs().sha_bytes.size());
        lua_setglobal(L, "sha_bytes");
      },
      "function digest() return core.sha(sha_bytes) end");
  return shared;
}

// deflate_all adds up the bytes returned by each call of the filter, plus those of the closing
// call with no argument; inflate_all does the same over the compressed chunks. Only the totals
// cross back into C.
LuaBench& zlib_lua() {
  static LuaBench shared(
      [](lua_State* L) {
        push_string_array(L, inputs().text_chunks);
        lua_setglobal(L, "text_chunks");
        push_string_array(L, inputs().compressed_chunks);
        lua_setglobal(L, "compressed_chunks");
      },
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
  return shared;
}

// One-shot SHA-1 through OpenSSL's EVP interface; len receives the digest's length.
std::string openssl_sha1(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

void BM_ShaLua(benchmark::State& state) {
  // The digest is checked once, outside the timed loop; a mismatch marks the run as errored, which
  // also keeps its rate out of the ratios.
  if (sha_lua().call("digest") != openssl_sha1(inputs().sha_bytes))
    state.SkipWithError("digest differs from OpenSSL's");
  for (auto _ : state) benchmark::DoNotOptimize(sha_lua().call("digest"));
  // The reporter derives bytes_per_second from this total, iterations × 256 MiB, and the ratios
  // are built from that rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

void BM_ShaOpenSsl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(openssl_sha1(inputs().sha_bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

// CPU seconds (user + system) used by `path` run as a child process.
double child_cpu_seconds(const char* path, const char* argument) {
  // In the child, stdout goes to /dev/null so sha1sum's output line stays off the console; if
  // execlp cannot start the program, which it looks up on PATH, the child exits with 127.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp(path, path, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the resource use of that child alone; a failed fork, a failed wait or any
  // nonzero exit gives -1.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // For example, 1 s plus 250,000 µs gives 1.25 seconds.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// sha1sum's own CPU time, process start and file reading included, so that
// the comparison with in-process CPU times holds on a busy machine.
void BM_ShaSha1sum(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = child_cpu_seconds("sha1sum", inputs().sha_file.c_str());
    if (seconds < 0) state.SkipWithError("sha1sum failed");
    // Under manual time this CPU time becomes the iteration's time, in place of wall time.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kShaBytes));
}

void BM_DeflateLuaFilter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zlib_lua().call("deflate_all", 1, kLevel));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

// zlib driven from C the usual way: same chunks, same level, one output
// buffer of state.range(0) bytes.
void BM_DeflateZlib(benchmark::State& state) {
  // The output block size is the benchmark's argument; see the registrations below.
  std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    z_stream stream{};
    deflateInit(&stream, kLevel);
    size_t produced = 0;
    const auto& chunks = inputs().text_chunks;
    // This loop makes one pass more than there are chunks: the last pass has no input and asks for
    // Z_FINISH, so the end of the stream is flushed.
    for (size_t i = 0; i <= chunks.size(); i++) {
      bool last = i == chunks.size();
      stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(const_cast<char*>(chunks[i].data()));
      stream.avail_in = last ? 0 : static_cast<uInt>(chunks[i].size());
      // deflate is called again as long as it fills the whole block, because a full block may mean
      // more output is still waiting.
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
      } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // Keeps the byte count in use, so the compression work cannot be optimised away.
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

void BM_InflateLuaFilter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zlib_lua().call("inflate_all"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

void BM_InflateZlib(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 47);
    size_t produced = 0;
    for (const auto& chunk : inputs().compressed_chunks) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
      stream.avail_in = static_cast<uInt>(chunk.size());
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        inflate(&stream, Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
      } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    // Every byte of the 64 MiB text must come back; any shortfall marks the run as errored.
    if (produced != kTextBytes) state.SkipWithError("inflate lost bytes");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

// Rates are per CPU second: the machine may be shared while this runs.
BENCHMARK(BM_ShaLua)->Unit(benchmark::kMillisecond);
// The loop sets each iteration's time to the child's CPU seconds.
BENCHMARK(BM_ShaSha1sum)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaOpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateLuaFilter)->Unit(benchmark::kMillisecond);
// The filters hand zlib output blocks of LUAL_BUFFERSIZE bytes; raw zlib is
// measured with that block size and with a 64 KB one.
BENCHMARK(BM_DeflateZlib)->Arg(LUAL_BUFFERSIZE)->Arg(kChunkBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLuaFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Arg(LUAL_BUFFERSIZE)->Arg(kChunkBytes)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the median throughput of every benchmark for
// the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  // Keeps only per-iteration runs that have no error and carry a bytes_per_second counter, so
  // aggregate rows are left out; each repetition adds one rate under its name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
        rates_[key(run.run_name)].push_back(rate->second.value);
    }
  }

  void PrintRatios() {
    std::printf("\n");
    // Suffixes for the parameterised raw zlib runs, matching the names key builds, for example
    // BM_DeflateZlib/65536 for the 64 KiB block.
    const std::string same_block = "/" + std::to_string(LUAL_BUFFERSIZE);
    const std::string big_block = "/" + std::to_string(kChunkBytes);
    // The last argument is a target shown beside the ratio; 0 shows none.
    print("sha vs sha1sum", "BM_ShaLua", "BM_ShaSha1sum", 1.0);
    print("sha vs OpenSSL in-process", "BM_ShaLua", "BM_ShaOpenSsl", 0.8);
    print("deflate filter vs raw zlib", "BM_DeflateLuaFilter", "BM_DeflateZlib" + same_block, 0.95);
    print("inflate filter vs raw zlib", "BM_InflateLuaFilter", "BM_InflateZlib" + same_block, 0.95);
    print("deflate filter vs zlib, 64K out", "BM_DeflateLuaFilter", "BM_DeflateZlib" + big_block, 0);
    print("inflate filter vs zlib, 64K out", "BM_InflateLuaFilter", "BM_InflateZlib" + big_block, 0);
  }

 private:
  // Rebuilds the name a run was registered under: the function name, followed by /args when it has
  // any.
  static std::string key(const benchmark::BenchmarkName& name) {
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
  }
  // Takes the upper middle for an even count, so rates 1, 2, 3, 4 give 3; a name with no rates
  // gives 0.
  double median(const std::string& name) {
    auto& v = rates_[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  void print(const char* label, const std::string& ours, const std::string& theirs, double target) {
    double a = median(ours), b = median(theirs);
    // A comparison that lacks rates on either side, because that benchmark was skipped, errored or
    // not run, prints nothing.
    if (a == 0 || b == 0) return;
    // std::to_string(0.95) gives "0.950000", which is cut to "0.95"; the rates themselves print in
    // MiB/s.
    std::printf("ratio %-32s %5.2f  (%s%.0f vs %.0f MiB/s)\n", label, a / b,
                target > 0 ? ("target >= " + std::to_string(target).substr(0, 4) + "; ").c_str() : "", a / (1 << 20),
                b / (1 << 20));
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Inputs and Lua states are made before any timing starts.
  sha_lua();
  zlib_lua();
  // Tabular console output; once all benchmarks are done, the same reporter prints the ratios.
  RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
