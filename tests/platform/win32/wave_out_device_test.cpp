// The waveOut AudioDevice on wine's ALSA null output, which takes samples as fast as they come: order, pause, reset,
// close, refusals, and a system without an output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/win32/wave_out_audio_device.h"

namespace vistrel::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // only a safeguard against a hang
// One channel of 16-bit samples at 44100 Hz, so each sample is two bytes and block lengths are
// sample counts times 2.
constexpr AudioFormat kMono16{1, 44100, 16};

// Records every message in order and each block handed back; awaitDone sleeps until enough blocks
// have returned or kPatience runs out.
class Listener : public AudioDeviceListener {
 public:
  void onDeviceMessage(DeviceMessage message, AudioBlock* block) override {
    std::lock_guard lock(mutex_);
    messages.push_back(message);
    if (block) done.push_back(block);
    changed_.notify_all();
  }
  bool awaitDone(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return done.size() >= count; });
  }
  std::vector<DeviceMessage> messages;
  std::vector<AudioBlock*> done;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class WaveOutDevice : public testing::Test {
 protected:
  void SetUp() override {
    // A 1000 Hz sine at amplitude 10000, well inside the 16-bit range.
    for (std::size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100));
    // Blocks point into pcm, not into copies: block 3 starts at sample 6615, and lengths are 4410
    // bytes.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].data = reinterpret_cast<const std::uint8_t*>(pcm.data() + b * kBlockSamples);
      blocks[b].length = kBlockSamples * 2;
    }
  }
  // Prepare must come before write; a failed ASSERT returns only from this helper.
  void writeAll() {
    for (AudioBlock& block : blocks) {
      ASSERT_EQ(device->prepare(block), kMediaOk);
      ASSERT_EQ(device->write(block), kMediaOk);
    }
  }
  // An unprepare that succeeds shows the device has let go of the block; while queued it answers
  // kDeviceStillPlaying.
  void expectAllReturnedInOrder() {
    ASSERT_EQ(listener.done.size(), blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(listener.done[b], &blocks[b]);
      EXPECT_TRUE(blocks[b].done);
      EXPECT_FALSE(blocks[b].queued);
      EXPECT_EQ(device->unprepare(blocks[b]), kMediaOk);
    }
  }

  static constexpr std::size_t kBlockSamples = 2205;  // 50 ms
  // Six blocks of 2205 samples: 26460 bytes, the count playedBytes must reach.
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(kBlockSamples * 6);
  std::vector<AudioBlock> blocks = std::vector<AudioBlock>(6);
  Listener listener;
  std::unique_ptr<AudioDevice> device = win32::createWaveOutAudioDevice();
};

TEST_F(WaveOutDevice, PlaysEveryBlockInOrderAndReturnsIt) {
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  writeAll();
  ASSERT_TRUE(listener.awaitDone(blocks.size()));
  expectAllReturnedInOrder();
  // The count played may still lag after every block has come back, so it is polled for up to five
  // seconds.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       device->playedBytes() < pcm.size() * 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(device->playedBytes(), pcm.size() * 2);
  ASSERT_EQ(device->close(), kMediaOk);
  EXPECT_EQ(listener.messages.front(), DeviceMessage::Open);
  EXPECT_EQ(listener.messages.back(), DeviceMessage::Close);
}

TEST_F(WaveOutDevice, PausedDeviceKeepsBlocksUntilResetOrRestart) {
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "restart");
    listener.done.clear();
    ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
    ASSERT_EQ(device->pause(), kMediaOk);
    writeAll();
    // The null output takes samples as fast as they come, so an unpaused device would return
    // blocks well within this wait.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(listener.done.empty()) << "a paused output played";
    // A block still queued cannot be unprepared.
    EXPECT_EQ(device->unprepare(blocks.front()), kDeviceStillPlaying);
    if (reset) {
      ASSERT_EQ(device->reset(), kMediaOk);  // returns them before it returns
      // Reset hands every block back before it returns, so the checks need no wait.
      expectAllReturnedInOrder();
      // Still paused: what is written now waits.
      listener.done.clear();
      writeAll();
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(listener.done.empty()) << "a reset ended the pause";
      // Nothing has played since the open, so the count stays at zero.
      EXPECT_EQ(device->playedBytes(), 0u);
      // Restart ends the pause; the second batch is awaited after the branch.
      ASSERT_EQ(device->restart(), kMediaOk);
    } else {
      ASSERT_EQ(device->restart(), kMediaOk);
    }
    ASSERT_TRUE(listener.awaitDone(blocks.size()));
    expectAllReturnedInOrder();
    ASSERT_EQ(device->close(), kMediaOk);
  }
}

TEST_F(WaveOutDevice, CloseReturnsBlocksStillQueued) {
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  ASSERT_EQ(device->pause(), kMediaOk);
  writeAll();
  // Closing while paused, with all six blocks queued, must still hand each back, in order, before
  // the Close message.
  ASSERT_EQ(device->close(), kMediaOk);
  expectAllReturnedInOrder();
  EXPECT_EQ(listener.messages.back(), DeviceMessage::Close);
}

TEST_F(WaveOutDevice, RefusesWhatItCannotPlay) {
  EXPECT_EQ(device->write(blocks.front()), kMediaUnexpected);
  EXPECT_EQ(device->open({0, 44100, 16}, listener), kMediaFail);
  EXPECT_EQ(device->open({1, 44100, 24}, listener), kMediaFail);
  ASSERT_EQ(device->open(kMono16, listener), kMediaOk);
  // A second open on an open device is refused as out of order, and so is a second close.
  EXPECT_EQ(device->open(kMono16, listener), kMediaUnexpected);
  EXPECT_EQ(device->write(blocks.front()), kMediaFail);  // not prepared
  EXPECT_EQ(device->close(), kMediaOk);
  EXPECT_EQ(device->close(), kMediaUnexpected);
}

// Run alone, on a system without a sound output (see CMakeLists.txt).
TEST(WithoutASoundOutput, OpenFailsAndNothingIsTold) {
  Listener listener;
  auto device = win32::createWaveOutAudioDevice();
  EXPECT_EQ(device->open(kMono16, listener), kMediaFail);
  // A failed open sends no Open message and leaves nothing to close.
  EXPECT_TRUE(listener.messages.empty());
  EXPECT_EQ(device->playedBytes(), 0u);
  EXPECT_EQ(device->close(), kMediaUnexpected);
}

}  // namespace
}  // namespace vistrel::platform
