// The SDL2 AudioDevice on SDL's disk driver: order, pause, close and the kept output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <thread>

#include <unistd.h>

#include "platform/sdl/sdl_audio_device.h"
#include "sine_media.h"

namespace vistrel::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // only a safeguard against a hang
// The format the blocks are built for: one channel of 16-bit samples, so each sample is two bytes,
// which is why block lengths and played byte counts below are sample counts times 2.
constexpr AudioFormat kMono16{1, tests::kSineRate, 16};

// Records what the device reports: every message in arrival order, and each block handed back in
// the order it came back; awaitDone lets the test thread sleep until enough blocks have returned.
class Listener : public AudioDeviceListener {
 public:
  void onDeviceMessage(DeviceMessage message, AudioBlock* block) override {
    std::lock_guard lock(mutex_);
    messages.push_back(message);
    // A message without a block lands in messages only, so done counts just the blocks handed
    // back.
    if (block) done.push_back(block);
    changed_.notify_all();
  }
  bool awaitDone(std::size_t count) {
    std::unique_lock lock(mutex_);
    // False when fewer than count blocks came back within kPatience, so a lost block fails the
    // test instead of hanging it.
    return changed_.wait_for(lock, kPatience, [&] { return done.size() >= count; });
  }
  std::vector<DeviceMessage> messages;
  std::vector<AudioBlock*> done;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The disk driver writes what it plays to a file, in real time, and works
// without a sound server or sound card.
class SdlDevice : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs going at the same time from writing into one
    // file.
    output = std::filesystem::temp_directory_path() / ("vistrel-audio-" + std::to_string(::getpid()) + ".raw");
    // Picks SDL's disk driver and names its output file; played() reads that file back after the
    // device is done with it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    // A sine of amplitude 10000 stays well inside the 16-bit range of -32768 to 32767.
    for (std::size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(10000 *
                                         std::sin(2 * std::numbers::pi * tests::kSineFrequency * i / tests::kSineRate));
    // Each block points into pcm rather than holding a copy: block 2 starts at sample 4410 and
    // spans 2205 samples, 4410 bytes, so the six blocks laid end to end are exactly pcm.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].data = reinterpret_cast<const std::uint8_t*>(pcm.data() + b * kBlockSamples);
      blocks[b].length = kBlockSamples * 2;
    }
  }
  void TearDown() override { std::filesystem::remove(output); }

  // Each block must be prepared before it is written; a failed ASSERT here returns only from this
  // helper, so the calling test carries on.
  void writeAll() {
    for (AudioBlock& block : blocks) {
      ASSERT_EQ(device->prepare(block), kMediaOk);
      ASSERT_EQ(device->write(block), kMediaOk);
    }
  }
  // Besides order and flags, an unprepare that now succeeds shows the device no longer holds the
  // block; while it is queued the same call gives kDeviceStillPlaying.
  void expectAllReturnedInOrder() {
    ASSERT_EQ(listener.done.size(), blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(listener.done[b], &blocks[b]);
      EXPECT_TRUE(blocks[b].done);
      EXPECT_FALSE(blocks[b].queued);
      EXPECT_EQ(device->unprepare(blocks[b]), kMediaOk);
    }
  }
  // The whole file, byte for byte, as the disk driver wrote it.
  std::string played() {
    std::ifstream in(output, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static constexpr std::size_t kBlockSamples = 2205;  // 50 ms
  std::filesystem::path output;
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(kBlockSamples * 6);
  std::vector<AudioBlock> blocks = std::vector<AudioBlock>(6);
  Listener listener;
  // A fresh device per test; AKeptOutputServesTheNextOpenOfTheSameFormat replaces it with one
  // built with other options.
  std::unique_ptr<AudioDevice> device = sdl::createSdlAudioDevice();
};

TEST_F(SdlDevice, PlaysEveryBlockInOrderAndReturnsIt) {
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  writeAll();
  ASSERT_TRUE(listener.awaitDone(blocks.size()));
  expectAllReturnedInOrder();
  // The last block is heard once SDL asks for the buffer after it.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       device->playedBytes() < pcm.size() * 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  // Six blocks of 2205 two-byte samples: 26460 bytes.
  EXPECT_EQ(device->playedBytes(), pcm.size() * 2);
  ASSERT_EQ(device->close(), kMediaOk);
  EXPECT_EQ(listener.messages.front(), DeviceMessage::Open);
  EXPECT_EQ(listener.messages.back(), DeviceMessage::Close);
  std::string whole(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  // Searched for rather than compared, so whatever else the file holds around the blocks does not
  // matter, only that all six appear back to back and unchanged.
  EXPECT_NE(played().find(whole), std::string::npos) << "the blocks did not reach the output intact";
}

TEST_F(SdlDevice, PausedDeviceKeepsBlocksUntilResetOrRestart) {
  // The same device object is opened twice: first the pause is ended by reset, then by restart,
  // which also shows it can be opened again after a close.
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "restart");
    // The previous pass's blocks are still recorded; without clearing, the count and order checks
    // would see twelve.
    listener.done.clear();
    ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
    ASSERT_EQ(device->pause(), kMediaOk);
    writeAll();
    // A queued block cannot be unprepared while the device holds it.
    EXPECT_EQ(device->unprepare(blocks.front()), kDeviceStillPlaying);
    if (reset) {
      ASSERT_EQ(device->reset(), kMediaOk);  // returns them before it returns
      // Time for playback to happen if the reset had ended the pause; a count still at zero shows
      // it did not.
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(device->playedBytes(), 0u) << "a reset does not end a pause";
    } else {
      ASSERT_EQ(device->restart(), kMediaOk);
      // Restart ends the pause, so the six queued blocks play and come back.
      ASSERT_TRUE(listener.awaitDone(blocks.size()));
    }
    expectAllReturnedInOrder();
    ASSERT_EQ(device->close(), kMediaOk);
  }
}

TEST_F(SdlDevice, CloseReturnsBlocksStillQueued) {
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  ASSERT_EQ(device->pause(), kMediaOk);
  writeAll();
  // Closing while paused, with all six blocks still queued, must hand each back, in order, before
  // the Close message.
  ASSERT_EQ(device->close(), kMediaOk);
  expectAllReturnedInOrder();
  EXPECT_EQ(listener.messages.back(), DeviceMessage::Close);
}

TEST_F(SdlDevice, AKeptOutputServesTheNextOpenOfTheSameFormat) {
  // The assignment destroys the fixture's first device before this one is used.
  device = sdl::createSdlAudioDevice({.keepOpenAfterClose = true});
  for (int use = 0; use < 2; ++use) {
    listener.done.clear();
    ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
    writeAll();
    ASSERT_TRUE(listener.awaitDone(blocks.size()));
    expectAllReturnedInOrder();
    ASSERT_EQ(device->close(), kMediaOk);
    EXPECT_EQ(listener.messages.back(), DeviceMessage::Close);
  }
  // Lets go of the output kept across the two closes before the file is read.
  sdl::closeKeptOutput();
  std::string whole(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  std::string out = played();
  std::size_t first = out.find(whole);
  ASSERT_NE(first, std::string::npos) << "the first use did not reach the output";
  // Searching again from just past the first match: a second copy of the blocks shows the second
  // use reached the same output.
  EXPECT_NE(out.find(whole, first + whole.size()), std::string::npos) << "the second use did not";

  // Another format cannot use a kept output: it is closed, a new one opened.
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  ASSERT_EQ(device->close(), kMediaOk);
  // Two channels where the kept output was opened for one.
  ASSERT_EQ(device->open({2, tests::kSineRate, 16}, listener), kMediaOk);
  ASSERT_EQ(device->close(), kMediaOk);
  sdl::closeKeptOutput();
}

TEST_F(SdlDevice, RefusesWhatItCannotPlay) {
  // Writing before any open is refused as out of order, not as a bad block.
  EXPECT_EQ(device->write(blocks.front()), kMediaUnexpected);
  // Zero channels and 24-bit samples are both refused at open, with no device left open.
  EXPECT_EQ(device->open({0, tests::kSineRate, 16}, listener), kMediaFail);
  EXPECT_EQ(device->open({1, tests::kSineRate, 24}, listener), kMediaFail);
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  EXPECT_EQ(device->write(blocks.front()), kMediaFail);  // not prepared
  EXPECT_EQ(device->close(), kMediaOk);
}

}  // namespace
}  // namespace vistrel::platform
