// The audio player's costs:
// - start latency: from playAudio of a stored MP3 to the first block queued
//   on the output device (goal: 30 ms);
// - memory: resident size while a 200 MB stored sound plays, seeks and plays
//   on, above the size before it was played (goal: under 40 MB);
// - decoding: CPU time per second of MP3 audio through the player (not paced,
//   as fast as it goes, into an output that takes each block at once), against
//   the ffmpeg command decoding the same file to nothing, in the same run;
// - real-time play: CPU time per second of audio heard while MP3 and WMA
//   music plays in real time as the program plays it, against the ffmpeg
//   command decoding the same file to nothing, the two alternating (goal:
//   at most 2x).
// The output is SDL's "dummy" driver (no sound card needed).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/datacenter.h"
#include "platform/ffmpeg/ffmpeg_media_reader.h"
#include "platform/sdl/sdl_audio_device.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kFixtures = VISTREL_AUDIO_FIXTURES;

// Passes everything to the real device and notes when the first block came.
class TimedDevice : public vistrel::platform::AudioDevice {
 public:
  explicit TimedDevice(std::atomic<Clock::rep>* firstWrite)
      : device_(vistrel::platform::sdl::createSdlAudioDevice({.keepOpenAfterClose = true})), firstWrite_(firstWrite) {}
  vistrel::platform::MediaResult open(const vistrel::platform::AudioFormat& f,
                                      vistrel::platform::AudioDeviceListener& l) override {
    return device_->open(f, l);
  }
  vistrel::platform::MediaResult prepare(vistrel::platform::AudioBlock& b) override { return device_->prepare(b); }
  vistrel::platform::MediaResult unprepare(vistrel::platform::AudioBlock& b) override { return device_->unprepare(b); }
  vistrel::platform::MediaResult write(vistrel::platform::AudioBlock& b) override {
    Clock::rep none = 0;
    firstWrite_->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    return device_->write(b);
  }
  vistrel::platform::MediaResult pause() override { return device_->pause(); }
  vistrel::platform::MediaResult restart() override { return device_->restart(); }
  vistrel::platform::MediaResult reset() override { return device_->reset(); }
  std::uint64_t playedBytes() override { return device_->playedBytes(); }
  vistrel::platform::MediaResult close() override { return device_->close(); }

 private:
  std::unique_ptr<vistrel::platform::AudioDevice> device_;
  std::atomic<Clock::rep>* firstWrite_;
};

// An output that hears every block the moment it is written.
class InstantDevice : public vistrel::platform::AudioDevice {
 public:
  vistrel::platform::MediaResult open(const vistrel::platform::AudioFormat&,
                                      vistrel::platform::AudioDeviceListener& l) override {
    listener_ = &l;
    listener_->onDeviceMessage(vistrel::platform::DeviceMessage::Open, nullptr);
    return vistrel::platform::kMediaOk;
  }
  vistrel::platform::MediaResult prepare(vistrel::platform::AudioBlock& b) override {
    b.prepared = true;
    return vistrel::platform::kMediaOk;
  }
  vistrel::platform::MediaResult unprepare(vistrel::platform::AudioBlock& b) override {
    b.prepared = false;
    return vistrel::platform::kMediaOk;
  }
  vistrel::platform::MediaResult write(vistrel::platform::AudioBlock& b) override {
    played_ += b.length;
    b.done = true;
    listener_->onDeviceMessage(vistrel::platform::DeviceMessage::Done, &b);
    return vistrel::platform::kMediaOk;
  }
  vistrel::platform::MediaResult pause() override { return vistrel::platform::kMediaOk; }
  vistrel::platform::MediaResult restart() override { return vistrel::platform::kMediaOk; }
  vistrel::platform::MediaResult reset() override {
    played_ = 0;
    return vistrel::platform::kMediaOk;
  }
  std::uint64_t playedBytes() override { return played_; }
  vistrel::platform::MediaResult close() override {
    listener_->onDeviceMessage(vistrel::platform::DeviceMessage::Close, nullptr);
    return vistrel::platform::kMediaOk;
  }

 private:
  vistrel::platform::AudioDeviceListener* listener_ = nullptr;
  std::atomic<std::uint64_t> played_{0};
};

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "audio-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  ~Folder() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

Folder& folder() {
  static Folder f;
  return f;
}

// A datafile whose box_files holds `sound` as "sound.mp3".
std::string storeSound(const std::string& name, const std::string& sound) {
  std::string path = folder().file(name.c_str());
  mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
  s.getAs("box_files[id:I,filename:S,data:B]")
      .add(mkfile::Row().setInt("id", 0).setString("filename", "sound.mp3").setBytes("data", sound));
  s.commit();
  return path;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Argument 0: from one sound to the next in a running player; 1: the first
// sound of a fresh player, with no SDL output open yet.
void BM_PlayAudioToFirstBlock(benchmark::State& state) {
  std::string datafile = storeSound("small.mk", readBytes(kFixtures + "/sine-1khz.mp3"));
  const bool fresh = state.range(0) == 1;
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  std::atomic<Clock::rep> firstWrite{0};
  vistrel::audio::AudioPlatform platform = vistrel::audio::defaultAudioPlatform();
  platform.createDevice = [&] { return std::make_unique<TimedDevice>(&firstWrite); };
  auto open = [&] {
    auto center = std::make_unique<vistrel::app::DataCenter>(ui, codePage, platform);
    center->databases().openDatabase(datafile, "tunes", vistrel::store::OpenMode::ReadOnly);
    return center;
  };
  auto center = open();
  for (auto _ : state) {
    if (fresh) {
      center.reset();
      vistrel::platform::sdl::closeKeptOutput();
      center = open();
    }
    firstWrite = 0;
    auto start = Clock::now();
    center->playAudio("mem://vistrel/tunes/sound.mp3");
    while (firstWrite == 0) std::this_thread::yield();
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::duration(firstWrite.load()) - start.time_since_epoch()).count());
  }
  if (!ui.messages.empty()) state.SkipWithError(ui.messages.front().c_str());
}
BENCHMARK(BM_PlayAudioToFirstBlock)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ResidentWhilePlaying200MB(benchmark::State& state) {
  // MP3 frames simply follow each other, so copies of the 2 s sine make a
  // long sound (about 3.4 hours).
  std::string datafile = folder().file("large.mk");
  if (!fs::exists(datafile)) {
    std::string sine = readBytes(kFixtures + "/sine-1khz.mp3"), sound;
    sound.reserve(200u << 20);
    while (sound.size() + sine.size() <= (200u << 20)) sound += sine;
    storeSound("large.mk", sound);
  }
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  vistrel::app::DataCenter center(ui, codePage);
  center.databases().openDatabase(datafile, "big", vistrel::store::OpenMode::ReadOnly);
  long idle = residentKiB(), peak = idle;
  for (auto _ : state) {
    center.playAudio("mem://vistrel/big/sound.mp3");
    for (int step = 0; step < 30; ++step) {
      if (step == 10) center.processPostedData(R"({"function":"mediaplay","action":"seek","pos":6000000})");
      if (step == 20) center.processPostedData(R"({"function":"mediaplay","action":"seek","pos":12000000})");
      std::this_thread::sleep_for(100ms);
      peak = std::max(peak, residentKiB());
    }
    center.processPostedData(R"({"function":"mediaplay","action":"stop"})");
  }
  state.counters["idle_MiB"] = idle / 1024.0;
  state.counters["above_idle_MiB"] = (peak - idle) / 1024.0;
  if (!ui.messages.empty()) state.SkipWithError(ui.messages.front().c_str());
}
BENCHMARK(BM_ResidentWhilePlaying200MB)->Unit(benchmark::kSecond)->Iterations(1);

// Five minutes of a sound with some body (a chord with noise), as a 192 kbit/s
// stereo MP3; long enough that the ffmpeg command's start-up counts little.
constexpr int kMusicSeconds = 300;

std::string music(const std::string& codec = "libmp3lame", const std::string& extension = "mp3") {
  std::string path = folder().file(("music." + extension).c_str());
  if (!fs::exists(path)) {
    std::string d = std::to_string(kMusicSeconds);
    std::string command = "ffmpeg -v error -y -f lavfi -i \"sine=frequency=220:duration=" + d +
                          "\" -f lavfi -i "
                          "\"sine=frequency=277:duration=" +
                          d + "\" -f lavfi -i \"anoisesrc=d=" + d +
                          ":a=0.05\" "
                          "-filter_complex amix=inputs=3 -ac 2 -ar 44100 -c:a " +
                          codec + " -b:a 192k " + path;
    if (std::system(command.c_str()) != 0) return {};
  }
  return path;
}

void BM_DecodeMp3(benchmark::State& state) {
  std::string path = music();
  if (path.empty()) return state.SkipWithError("the ffmpeg command is needed to make the input");
  vistrel::audio::AudioPlatform platform;
  platform.createReader = [] { return vistrel::platform::ffmpeg::createFfmpegMediaReader(); };
  platform.createDevice = [] { return std::make_unique<InstantDevice>(); };
  double ours = 0, command = 0;
  for (auto _ : state) {
    vistrel::audio::CAudioPlay player(platform);
    player.Init();
    double before = cpuSeconds(RUSAGE_SELF);
    player.Open(path, 0, 0);
    player.Start(0);
    while (player.status() != vistrel::audio::PlayStatus::EndOfMedia) std::this_thread::sleep_for(1ms);
    ours += cpuSeconds(RUSAGE_SELF) - before;
    player.Exit();

    before = cpuSeconds(RUSAGE_CHILDREN);
    std::string decode = "ffmpeg -v error -threads 1 -i " + path + " -f null - ";
    if (std::system(decode.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    command += cpuSeconds(RUSAGE_CHILDREN) - before;
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["ours_ms_cpu_per_s"] = ours / runs / kMusicSeconds * 1000;
  state.counters["ffmpeg_ms_cpu_per_s"] = command / runs / kMusicSeconds * 1000;
  state.counters["ratio"] = ours / command;
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kSecond)->Iterations(3);

// CPU of the ffmpeg command decoding `path` to nothing, per second of audio.
double ffmpegCpuPerAudioSecond(const std::string& path) {
  double before = cpuSeconds(RUSAGE_CHILDREN);
  std::string decode = "ffmpeg -v error -nostdin -threads 1 -i " + path + " -f null - ";
  if (std::system(decode.c_str()) != 0) return 0;
  return (cpuSeconds(RUSAGE_CHILDREN) - before) / kMusicSeconds;
}

// Argument 0: MP3, 1: WMA.  Each iteration plays 21 s in real time through the
// program's own platform (the loaded module, SDL's dummy output), measuring
// the last 20, then runs the ffmpeg command on the same file.
void BM_RealTimePlay(benchmark::State& state) {
  const bool wma = state.range(0) == 1;
  std::string path = wma ? music("wmav2", "wma") : music();
  if (path.empty()) return state.SkipWithError("the ffmpeg command is needed to make the input");
  constexpr auto kPlayed = 20s;
  double ours = 0, command = 0;
  for (auto _ : state) {
    vistrel::audio::CAudioPlay player(vistrel::audio::defaultAudioPlatform());
    player.Init();
    if (vistrel::com::failed(player.Open(path, 0, 0))) return state.SkipWithError("cannot open the music");
    if (vistrel::com::failed(player.Start(0))) return state.SkipWithError("no dummy output");
    // Steady play: from the first second on, once the output is open and the
    // lead decoded.
    std::this_thread::sleep_for(1s);
    double before = cpuSeconds(RUSAGE_SELF), from = player.elapsed() / 1e7;
    std::this_thread::sleep_for(kPlayed);
    double heard = player.elapsed() / 1e7 - from;
    ours += (cpuSeconds(RUSAGE_SELF) - before) / heard;
    player.Exit();
    command += ffmpegCpuPerAudioSecond(path);
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["ours_ms_cpu_per_s"] = ours / runs * 1000;
  state.counters["ffmpeg_ms_cpu_per_s"] = command / runs * 1000;
  state.counters["ratio"] = ours / command;
}
BENCHMARK(BM_RealTimePlay)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
