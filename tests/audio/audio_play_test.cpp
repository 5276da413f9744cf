// The audio player with scripted decoders and devices: playing, seeking, failures and stopping.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "audio/audio_play.h"
#include "await_status.h"
#include "platform/ffmpeg/ffmpeg_media_reader.h"
#include "reference_decode.h"
#include "test_files.h"
#include "tone.h"

namespace vistrel::audio {
namespace {

using namespace com;
using namespace std::chrono_literals;
using platform::AudioBlock;
using platform::MediaResult;

const std::string kFixtures = VISTREL_AUDIO_FIXTURES;

// An output that keeps what it is given and hands every block back at once.
struct RecordingDevice : platform::AudioDevice {
  struct Record {
    std::mutex mutex;
    std::string pcm;
    bool failOpen = false;
    int channels = 0;
    std::atomic<bool> refuseWrites = false;
    std::atomic<int> prepared = 0, unprepared = 0, opens = 0, resets = 0;
    std::string played() {
      std::lock_guard lock(mutex);
      return pcm;
    }
  };
  explicit RecordingDevice(Record& record) : record(record) {}

  MediaResult open(const platform::AudioFormat& format, platform::AudioDeviceListener& l) override {
    if (record.failOpen || format.channels > 2 || format.bitsPerSample != 16) return platform::kMediaFail;
    record.channels = format.channels;
    listener = &l;
    ++record.opens;
    listener->onDeviceMessage(platform::DeviceMessage::Open, nullptr);
    return platform::kMediaOk;
  }
  MediaResult prepare(AudioBlock& block) override {
    ++record.prepared;
    block.prepared = true;
    return platform::kMediaOk;
  }
  MediaResult unprepare(AudioBlock& block) override {
    ++record.unprepared;
    block.prepared = false;
    return platform::kMediaOk;
  }
  MediaResult write(AudioBlock& block) override {
    if (record.refuseWrites) return platform::kMediaFail;
    {
      std::lock_guard lock(record.mutex);
      record.pcm.append(reinterpret_cast<const char*>(block.data), block.length);
    }
    played += block.length;
    block.done = true;
    listener->onDeviceMessage(platform::DeviceMessage::Done, &block);
    return platform::kMediaOk;
  }
  MediaResult pause() override { return platform::kMediaOk; }
  MediaResult restart() override { return platform::kMediaOk; }
  MediaResult reset() override {
    ++record.resets;
    played = 0;
    return platform::kMediaOk;
  }
  std::uint64_t playedBytes() override { return played; }
  MediaResult close() override {
    listener->onDeviceMessage(platform::DeviceMessage::Close, nullptr);
    return platform::kMediaOk;
  }

  Record& record;
  platform::AudioDeviceListener* listener = nullptr;
  std::atomic<std::uint64_t> played = 0;  // every block is heard at once
};

class Player : public testing::Test {
 protected:
  AudioPlatform platform() {
    AudioPlatform p;
    // Not paced: the tests decode as fast as the machine goes.
    p.createReader = [] { return platform::ffmpeg::createFfmpegMediaReader(); };
    p.createDevice = [this] { return std::make_unique<RecordingDevice>(record); };
    p.dispatchOneEvent = [this] { ++dispatched; };
    return p;
  }
  bool awaitStatus(PlayStatus status) { return tests::awaitStatus(player, status); }
  void expectEveryBlockFreed() {
    EXPECT_EQ(player.Close(), S_OK);
    EXPECT_EQ(record.prepared.load(), record.unprepared.load());
  }

  RecordingDevice::Record record;
  std::atomic<int> dispatched = 0;
  CAudioPlay player{platform()};
};

TEST_F(Player, PlaysTheFirstAudioOutputToTheEnd) {
  struct Case {
    const char* file;
    int output;
    double seconds;
  };
  ASSERT_EQ(player.Init(), S_OK);
  EXPECT_EQ(statusWord(player.status()), "no media");
  for (Case c : {Case{"sine-1khz.mp3", 0, 2.0}, Case{"sine-1khz.wma", 0, 2.0}, Case{"video-and-audio.mkv", 1, 2.0},
                 Case{"truncated.mp3", 0, 0.75}}) {
    SCOPED_TRACE(c.file);
    player.Stop();  // so that the end of the last one is not taken for this one's
    record.pcm.clear();
    ASSERT_EQ(player.Open(kFixtures + "/" + c.file, 0, 0), S_OK);
    EXPECT_EQ(player.audioOutput(), c.output);
    ASSERT_EQ(player.Start(0), S_OK);
    ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
    tests::Tone tone = tests::listen(record.played());
    EXPECT_NEAR(tone.seconds, c.seconds, 0.1);
    EXPECT_NEAR(tone.frequency, 1000, 15);
    EXPECT_EQ(tone.gaps, 0);
    EXPECT_NEAR(player.elapsed() / 1e7, c.seconds, 0.1);
    expectEveryBlockFreed();
  }
  EXPECT_EQ(record.opens.load(), 4);  // a device for every opened media
}

TEST_F(Player, ReadsAWindowOfALargerFileAndSeeksInIt) {
  std::string sound = readBytes(kFixtures + "/sine-1khz.mp3");
  TempDir dir;
  std::string path = dir.path("datafile");
  writeBytes(path, std::string(1000, 'x') + sound + std::string(500, 'y'));
  ASSERT_EQ(player.Init(), S_OK);
  ASSERT_EQ(player.Open(path, 1000, static_cast<std::int64_t>(sound.size())), S_OK);
  EXPECT_NEAR(player.duration() / 1e7, 2.0, 0.1);
  EXPECT_EQ(player.elapsed(), 0u);  // nothing played yet

  ASSERT_EQ(player.Start(15'000'000), S_OK);  // 1.5 s
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  tests::Tone tone = tests::listen(record.played());
  EXPECT_NEAR(tone.seconds, 0.5, 0.06);
  EXPECT_NEAR(tone.frequency, 1000, 20);
  // The header's duration counts the encoder's padding, which is not heard.
  EXPECT_NEAR(player.elapsed() / 1e7, 2.0, 0.001);
  EXPECT_LE(player.elapsed(), player.duration());

  // After the end a seek plays again, through the same device.
  record.pcm.clear();
  ASSERT_EQ(player.Start(10'000'000), S_OK);
  std::this_thread::sleep_for(300ms);  // far longer than decoding 1 s takes
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_NEAR(tests::listen(record.played()).seconds, 1.0, 0.06);
  EXPECT_EQ(record.opens.load(), 1);
  expectEveryBlockFreed();
}

// A seek lands on the very sample asked for, whatever the codec's frames and
// the container's timestamps: what follows it is what the ffmpeg command
// decodes from the start, from that sample on, to the last sample.  Once the
// end is reached the duration is what was decoded, whatever the headers
// promised (a file cut short, a guess from the bit rate); an encoder's delay
// and padding that an MP3's LAME tag tells are left out from the open on.  Rising tones, so that
// a sample off shows; WMA files from another encoder, whose packets are
// stamped in milliseconds that overlap the frames before them.
TEST_F(Player, SeeksLandOnTheSampleAskedForAndTheEndGivesTheDuration) {
  struct Case {
    const char* file;
    std::size_t junk;  // bytes that are not sound before the file's own
    bool toldAtOpen;   // the headers tell the duration exactly
  };
  TempDir dir;
  ASSERT_EQ(player.Init(), S_OK);
  for (Case c : {Case{"chirp.wma", 0, false}, Case{"chirp.mp3", 0, true}, Case{"chirp.mp3", 2255, false},
                 Case{"chirp-vbr.mp3", 0, true}, Case{"cut-vbr.mp3", 0, false}, Case{"chirp.ogg", 0, true},
                 Case{"chirp.flac", 0, true}, Case{"wma2_128k.wma", 0, false}, Case{"wmalossless.wma", 0, false}}) {
    std::string path = kFixtures + "/" + c.file;
    if (c.junk > 0) {
      std::string junk(c.junk, '\0');
      for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7 + 3);
      path = dir.path("junk-" + std::string(c.file));
      writeBytes(path, junk + readBytes(kFixtures + "/" + c.file));
    }
    ASSERT_EQ(player.Open(path, 0, 0), S_OK);
    const double toldAtOpen = player.duration() / 1e7;
    ASSERT_EQ(player.Start(0), S_OK);
    ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
    const int channels = record.channels;
    std::vector<std::int16_t> reference = tests::referenceDecode(path, channels);
    ASSERT_FALSE(reference.empty()) << "the ffmpeg command is needed";
    const auto frames = static_cast<long>(reference.size()) / channels;
    if (c.toldAtOpen) {
      EXPECT_NEAR(toldAtOpen, frames / 44100.0, 0.0001) << c.file;
    }
    EXPECT_NEAR(player.duration() / 1e7, frames / 44100.0, 0.0001) << c.file;
    for (double seconds : {0.0, 0.3, 0.777, 1.2345, 5.8}) {
      long expected = std::lround(seconds * 44100);
      if (expected >= frames) continue;
      SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(seconds));
      record.pcm.clear();
      ASSERT_EQ(player.Start(static_cast<std::uint64_t>(seconds * 1e7)), S_OK);
      ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
      std::string bytes = record.played();
      std::vector<std::int16_t> heard(bytes.size() / 2);
      std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
      std::vector<std::int16_t> wanted(reference.begin() + expected * channels, reference.end());
      ASSERT_EQ(heard.size(), wanted.size());
      auto differs = std::mismatch(heard.begin(), heard.end(), wanted.begin());
      EXPECT_TRUE(differs.first == heard.end()) << "differs from sample " << (differs.first - heard.begin()) / channels;
    }
    player.Stop();
  }
  expectEveryBlockFreed();
}

TEST_F(Player, FailuresLeaveThePlayerUsable) {
  TempDir dir;
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(player.Stop(), E_UNEXPECTED);  // before Init
  EXPECT_EQ(statusWord(player.status()), "stopped");
  ASSERT_EQ(player.Init(), S_OK);
  EXPECT_EQ(player.Start(0), E_FAIL);  // no format for the device yet
  player.Pause();                      // the decoder has nothing to pause
  EXPECT_EQ(statusWord(player.status()), "paused");

  struct Case {
    std::string path;
    HRESULT result;
  };
  for (const Case& c : {Case{dir.path("missing.mp3"), hresultFromError(ENOENT)}, Case{fifo, E_FAIL},
                        Case{kFixtures + "/video-only.mkv", platform::kMediaNoAudio},
                        Case{kFixtures + "/README.md", platform::kMediaBadSource}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(player.Open(c.path, 0, 0), c.result);
    EXPECT_EQ(statusWord(player.status()), "paused");  // a failed open leaves it
  }
  ASSERT_EQ(player.Open(kFixtures + "/sine-1khz.mp3", 0, 0), S_OK);
  ASSERT_EQ(player.Start(0), S_OK);
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  expectEveryBlockFreed();

  ASSERT_EQ(player.Exit(), S_OK);
  EXPECT_EQ(player.Open(kFixtures + "/sine-1khz.mp3", 0, 0), E_UNEXPECTED);
  EXPECT_EQ(player.Start(0), E_UNEXPECTED);
}

TEST_F(Player, WithoutADecoderEveryOperationIsRefused) {
  CAudioPlay lame{AudioPlatform{}};
  EXPECT_EQ(lame.Init(), E_FAIL);
  EXPECT_EQ(statusWord(lame.status()), "no media");
  EXPECT_EQ(lame.Open(kFixtures + "/sine-1khz.mp3", 0, 0), E_UNEXPECTED);
  EXPECT_EQ(lame.Resume(), E_UNEXPECTED);
  EXPECT_EQ(lame.Stop(), E_UNEXPECTED);
  EXPECT_EQ(statusWord(lame.status()), "stopped");
}

TEST_F(Player, ARefusedBlockStopsPlaybackFromTheDecoderThread) {
  ASSERT_EQ(player.Init(), S_OK);
  ASSERT_EQ(player.Open(kFixtures + "/sine-1khz.mp3", 0, 0), S_OK);
  record.refuseWrites = true;
  ASSERT_EQ(player.Start(0), S_OK);
  ASSERT_TRUE(awaitStatus(PlayStatus::Stopped));
  // The stop the decoder's thread asked for neither hung it nor left a stray
  // confirmation behind: the next open and play work.
  record.refuseWrites = false;
  ASSERT_EQ(player.Open(kFixtures + "/sine-1khz.mp3", 0, 0), S_OK);
  ASSERT_EQ(player.Start(0), S_OK);
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_NEAR(tests::listen(record.played()).seconds, 2.0, 0.1);
  expectEveryBlockFreed();
}

TEST_F(Player, StopWaitsForTheDecoderAndDropsWhatItStillDelivers) {
  ASSERT_EQ(player.Init(), S_OK);
  ASSERT_EQ(player.Open(kFixtures + "/sine-1khz.mp3", 0, 0), S_OK);
  ASSERT_EQ(player.Start(0), S_OK);
  ASSERT_EQ(player.Stop(), S_OK);
  EXPECT_EQ(statusWord(player.status()), "stopped");
  std::string atStop = record.played();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(record.played().size(), atStop.size());
  expectEveryBlockFreed();
}

// A decoder whose open is confirmed only after the owner's loop has run once,
// so that whatever that loop does happens while the player waits.
class HeldOpenReader : public platform::MediaReader, platform::MediaReaderCallback {
 public:
  explicit HeldOpenReader(std::atomic<int>& dispatched)
      : reader_(platform::ffmpeg::createFfmpegMediaReader()), dispatched_(dispatched) {}
  MediaResult open(platform::ByteStream& stream, platform::MediaReaderCallback& callback) override {
    callback_ = &callback;
    openedAfter_ = dispatched_.load();
    return reader_->open(stream, *this);
  }
  MediaResult start(std::uint64_t time) override { return reader_->start(time); }
  MediaResult stop() override { return reader_->stop(); }
  MediaResult pause() override { return reader_->pause(); }
  MediaResult resume() override { return reader_->resume(); }
  MediaResult close() override { return reader_->close(); }
  int outputCount() const override { return reader_->outputCount(); }
  platform::MediaOutputFormat outputFormat(int output) const override { return reader_->outputFormat(output); }
  std::optional<std::uint64_t> duration() const override { return reader_->duration(); }
  std::optional<std::string> textAttribute(std::string_view name) const override {
    return reader_->textAttribute(name);
  }

 private:
  void onStatus(platform::ReaderStatus status, MediaResult result) override {
    if (status == platform::ReaderStatus::Opened)
      while (dispatched_.load() <= openedAfter_) std::this_thread::sleep_for(1ms);
    callback_->onStatus(status, result);
  }
  void onSample(int output, std::uint64_t time, std::uint64_t duration, const std::uint8_t* data,
                std::size_t size) override {
    callback_->onSample(output, time, duration, data, size);
  }

  std::unique_ptr<platform::MediaReader> reader_;
  std::atomic<int>& dispatched_;
  platform::MediaReaderCallback* callback_ = nullptr;
  int openedAfter_ = 0;
};

TEST_F(Player, AnOpenDuringAnOpensWaitTakesOver) {
  // A second sound chosen while the first is opening (the owner's loop runs
  // during the wait): the first open gives way, the second one plays.
  AudioPlatform p = platform();
  p.createReader = [this] { return std::make_unique<HeldOpenReader>(dispatched); };
  bool chosen = false;
  CAudioPlay* self = nullptr;
  HRESULT inner = E_FAIL;
  p.dispatchOneEvent = [&] {
    ++dispatched;
    if (std::exchange(chosen, true)) return;
    inner = self->Open(kFixtures + "/video-and-audio.mkv", 0, 0);
  };
  CAudioPlay twice(p);
  self = &twice;
  ASSERT_EQ(twice.Init(), S_OK);
  EXPECT_EQ(twice.Open(kFixtures + "/sine-1khz.mp3", 0, 0), E_ABORT);
  EXPECT_EQ(inner, S_OK);
  EXPECT_EQ(twice.audioOutput(), 1);
  ASSERT_EQ(twice.Start(0), S_OK);
  tests::awaitStatus(twice, PlayStatus::EndOfMedia);
  EXPECT_NEAR(tests::listen(record.played()).seconds, 2.0, 0.1);
  twice.Exit();
}

}  // namespace
}  // namespace vistrel::audio
