// The audio output interface the player writes sample blocks to; SDL2 implements it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media_reader.h"

namespace vistrel::platform {

struct AudioFormat {
  int channels = 0;
  int samplesPerSecond = 0;
  int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed, native order)
};

// A block of samples owned by the caller.  It belongs to the device from a
// successful write() until the device reports it done.
struct AudioBlock {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  void* user = nullptr;
  bool prepared = false;  // set by prepare(), cleared by unprepare()
  bool queued = false;    // between write() and its Done message
  bool done = false;      // set when handed back
};

enum class DeviceMessage { Open, Close, Done };

// Called on a device thread (or inside reset()/close()); it must not call the
// device back, only hand the message on.
class AudioDeviceListener {
 public:
  virtual ~AudioDeviceListener() = default;
  // `block` is the finished block for Done, null otherwise.
  virtual void onDeviceMessage(DeviceMessage message, AudioBlock* block) = 0;
};

inline constexpr MediaResult kDeviceStillPlaying = static_cast<MediaResult>(0x80040021u);

// An output that plays blocks in the order written.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Opens the device playing (not paused); reports Open.
  virtual MediaResult open(const AudioFormat& format, AudioDeviceListener& listener) = 0;
  virtual MediaResult prepare(AudioBlock& block) = 0;
  // Fails with kDeviceStillPlaying while the block is queued.
  virtual MediaResult unprepare(AudioBlock& block) = 0;
  // Queues a prepared block; it comes back through Done once its last byte
  // has been handed to the output.
  virtual MediaResult write(AudioBlock& block) = 0;
  // While paused nothing is consumed; queued blocks stay queued.
  virtual MediaResult pause() = 0;
  virtual MediaResult restart() = 0;
  // Returns every queued block through Done (before it returns); the device
  // stays paused or playing as it was.
  virtual MediaResult reset() = 0;
  // Bytes of the blocks written since the last reset() (or open()) that have
  // been heard: the sample being heard now is the one after them.  Callable
  // from any thread.
  virtual std::uint64_t playedBytes() = 0;
  // Returns any queued block as reset() does, closes and reports Close.
  virtual MediaResult close() = 0;
};

}  // namespace vistrel::platform
