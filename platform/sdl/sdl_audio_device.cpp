// The SDL2 AudioDevice: blocks queued to SDL's default output, and an output kept open between sounds.
#include "platform/sdl/sdl_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace vistrel::platform::sdl {
namespace {

class SdlAudioDevice;

// One opened SDL output.  SDL fixes the callback's argument at open, so the
// callback reaches the device that uses the output through here; an output
// kept open between uses has no user and plays silence (it is paused anyway).
struct Output {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec obtained{};        // what SDL opened, which it converts to
  std::string driver;              // the environment it was opened under
  SdlAudioDevice* user = nullptr;  // changed under the SDL device lock

  ~Output() {
    if (id == 0) return;
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

// About a tenth of a second per buffer (a power of two, as SDL likes): SDL's
// thread wakes ten times a second, not forty.
Uint16 bufferSamples(int samplesPerSecond) {
  Uint16 samples = 256;
  while (samples < 8192 && samples * 2 <= samplesPerSecond / 10) samples *= 2;
  return samples;
}

std::string driverEnvironment() {
  std::string key;
  for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_AUDIO_DEVICE_NAME"}) {
    const char* value = std::getenv(name);
    key += value ? value : "";
    key += '\n';
  }
  return key;
}

// The output kept open between uses, and its lock; the lock is only held
// while handing the output over or closing it.
std::mutex keptMutex;
std::unique_ptr<Output> kept;

std::unique_ptr<Output> takeKeptOutput(const SDL_AudioSpec& want, const std::string& driver) {
  std::unique_ptr<Output> output;
  {
    std::lock_guard lock(keptMutex);
    output = std::move(kept);
  }
  if (output && output->driver == driver && output->obtained.freq == want.freq &&
      output->obtained.format == want.format && output->obtained.channels == want.channels)
    return output;
  return nullptr;  // one that does not fit is closed here
}

void keepOutput(std::unique_ptr<Output> output) {
  std::unique_ptr<Output> previous;
  std::lock_guard lock(keptMutex);
  previous = std::move(kept);
  kept = std::move(output);
}

// SDL has no "buffer played" notice, so we run it in callback mode and keep
// our own queue: a block is done once its last byte went into SDL's buffer.
class SdlAudioDevice final : public AudioDevice {
 public:
  explicit SdlAudioDevice(DeviceOptions options) : options_(options) {}
  ~SdlAudioDevice() override { close(); }

  MediaResult open(const AudioFormat& format, AudioDeviceListener& listener) override {
    if (output_) return kMediaUnexpected;
    if (format.channels <= 0 || format.samplesPerSecond <= 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
      return kMediaFail;
    SDL_AudioSpec want{};
    want.freq = format.samplesPerSecond;
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = bufferSamples(format.samplesPerSecond);
    want.callback = &SdlAudioDevice::fill;
    std::string driver = driverEnvironment();
    output_ = takeKeptOutput(want, driver);
    if (!output_) output_ = openOutput(want, std::move(driver));
    if (!output_) return kMediaFail;
    SDL_LockAudioDevice(output_->id);
    output_->user = this;
    SDL_UnlockAudioDevice(output_->id);
    listener_ = &listener;
    listener_->onDeviceMessage(DeviceMessage::Open, nullptr);
    SDL_PauseAudioDevice(output_->id, 0);
    return kMediaOk;
  }

  MediaResult prepare(AudioBlock& block) override {
    if (block.data == nullptr && block.length != 0) return kMediaFail;
    block.prepared = true;
    block.done = false;
    return kMediaOk;
  }

  MediaResult unprepare(AudioBlock& block) override {
    if (block.queued) return kDeviceStillPlaying;
    block.prepared = false;
    return kMediaOk;
  }

  MediaResult write(AudioBlock& block) override {
    if (!output_) return kMediaUnexpected;
    if (!block.prepared || block.queued) return kMediaFail;
    block.done = false;
    block.queued = true;
    SDL_LockAudioDevice(output_->id);
    queue_.push_back(&block);
    SDL_UnlockAudioDevice(output_->id);
    return kMediaOk;
  }

  MediaResult pause() override {
    if (!output_) return kMediaUnexpected;
    SDL_PauseAudioDevice(output_->id, 1);
    return kMediaOk;
  }

  MediaResult restart() override {
    if (!output_) return kMediaUnexpected;
    SDL_PauseAudioDevice(output_->id, 0);
    return kMediaOk;
  }

  MediaResult reset() override {
    if (!output_) return kMediaUnexpected;
    returnQueued();
    SDL_LockAudioDevice(output_->id);
    // What SDL still plays of the blocks before belongs to them.
    origin_ = handed_;
    SDL_UnlockAudioDevice(output_->id);
    return kMediaOk;
  }

  // Within the buffer being played the position follows the clock; once
  // paused, that buffer is taken as heard (it plays out, or has).
  std::uint64_t playedBytes() override {
    if (!output_) return 0;
    SDL_LockAudioDevice(output_->id);
    std::uint64_t heard = played_ + fillBytes_;
    if (SDL_GetAudioDeviceStatus(output_->id) == SDL_AUDIO_PLAYING) {
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - filledAt_).count();
      auto bytesPerSecond = static_cast<double>(output_->obtained.freq) * output_->obtained.channels *
                            (SDL_AUDIO_BITSIZE(output_->obtained.format) / 8);
      auto sinceFill = static_cast<std::uint64_t>(seconds * bytesPerSecond);
      std::uint64_t frame =
          static_cast<std::uint64_t>(output_->obtained.channels) * (SDL_AUDIO_BITSIZE(output_->obtained.format) / 8);
      heard = played_ + std::min(fillBytes_, sinceFill / frame * frame);
    }
    std::uint64_t played = std::max(heard, origin_) - origin_;
    SDL_UnlockAudioDevice(output_->id);
    return played;
  }

  MediaResult close() override {
    if (!output_) return kMediaUnexpected;
    returnQueued();
    // Paused, and without a user, the output never calls back into us.
    SDL_PauseAudioDevice(output_->id, 1);
    SDL_LockAudioDevice(output_->id);
    output_->user = nullptr;
    SDL_UnlockAudioDevice(output_->id);
    if (options_.keepOpenAfterClose)
      keepOutput(std::move(output_));
    else
      output_.reset();
    listener_->onDeviceMessage(DeviceMessage::Close, nullptr);
    return kMediaOk;
  }

 private:
  static std::unique_ptr<Output> openOutput(SDL_AudioSpec want, std::string driver) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto output = std::make_unique<Output>();
    want.userdata = output.get();
    // No allowed changes: SDL converts to whatever the hardware wants.
    output->id = SDL_OpenAudioDevice(nullptr, 0, &want, &output->obtained, 0);
    if (output->id == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    output->driver = std::move(driver);
    return output;
  }

  void returnQueued() {
    std::deque<AudioBlock*> taken;
    SDL_LockAudioDevice(output_->id);
    taken.swap(queue_);
    offset_ = 0;
    SDL_UnlockAudioDevice(output_->id);
    for (AudioBlock* block : taken) finish(block);
  }

  void finish(AudioBlock* block) {
    block->queued = false;
    block->done = true;
    listener_->onDeviceMessage(DeviceMessage::Done, block);
  }

  static void fill(void* userdata, Uint8* stream, int length) {
    auto* output = static_cast<Output*>(userdata);
    if (output->user)
      output->user->fill(stream, static_cast<std::size_t>(length));
    else
      std::memset(stream, output->obtained.silence, static_cast<std::size_t>(length));
  }

  // Runs on SDL's audio thread with the device lock held.  SDL asks for the
  // next buffer once the one before has been played: from now on the one
  // filled here is heard.
  void fill(Uint8* stream, std::size_t length) {
    played_ = handed_;
    filledAt_ = std::chrono::steady_clock::now();
    while (length > 0 && !queue_.empty()) {
      AudioBlock* block = queue_.front();
      std::size_t n = std::min(length, block->length - offset_);
      std::memcpy(stream, block->data + offset_, n);
      stream += n;
      length -= n;
      offset_ += n;
      handed_ += n;
      if (offset_ == block->length) {
        queue_.pop_front();
        offset_ = 0;
        finish(block);
      }
    }
    if (length > 0) std::memset(stream, output_->obtained.silence, length);
    fillBytes_ = handed_ - played_;
  }

  const DeviceOptions options_;
  std::unique_ptr<Output> output_;
  AudioDeviceListener* listener_ = nullptr;
  std::deque<AudioBlock*> queue_;
  std::size_t offset_ = 0;  // bytes of queue_.front() already handed over
  // Bytes of written blocks handed to SDL, and of those the bytes heard, all
  // counted since open; positions are told from the last reset's origin.
  std::uint64_t handed_ = 0;
  std::uint64_t played_ = 0;
  std::uint64_t origin_ = 0;
  // The buffer SDL plays now: when it was filled and our bytes in it.
  std::chrono::steady_clock::time_point filledAt_{};
  std::uint64_t fillBytes_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> createSdlAudioDevice(DeviceOptions options) {
  return std::make_unique<SdlAudioDevice>(options);
}

void closeKeptOutput() {
  std::unique_ptr<Output> output;
  {
    std::lock_guard lock(keptMutex);
    output = std::move(kept);
  }
}

}  // namespace vistrel::platform::sdl
