// The waveOut AudioDevice: blocks queued as wave headers, returned by the output's WOM_DONE.
#include "platform/win32/wave_out_audio_device.h"

#include <windows.h>
// The wave output's declarations need windows.h first.
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace vistrel::platform::win32 {
namespace {

// A reset or close waits this long at most for the output to hand back its
// blocks; only a broken driver takes more than a moment.
constexpr auto kReturnPatience = std::chrono::seconds(5);

class WaveOutAudioDevice final : public AudioDevice {
 public:
  ~WaveOutAudioDevice() override {
    if (wave_) close();
  }

  MediaResult open(const AudioFormat& format, AudioDeviceListener& listener) override {
    if (wave_) return kMediaUnexpected;
    if (format.channels <= 0 || format.samplesPerSecond <= 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
      return kMediaFail;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(format.samplesPerSecond);
    wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    listener_ = &listener;
    HWAVEOUT wave_out = nullptr;
    if (::waveOutOpen(&wave_out, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(&WaveOutAudioDevice::callback),
                      reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
      return kMediaFail;
    wave_ = wave_out;
    paused_ = false;
    listener_->onDeviceMessage(DeviceMessage::Open, nullptr);
    return kMediaOk;
  }

  MediaResult prepare(AudioBlock& block) override {
    if (block.data == nullptr && block.length != 0) return kMediaFail;
    if (!wave_) return kMediaUnexpected;
    std::lock_guard lock(mutex_);
    WAVEHDR& header = headers_[&block];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<std::uint8_t*>(block.data));
    header.dwBufferLength = static_cast<DWORD>(block.length);
    header.dwUser = reinterpret_cast<DWORD_PTR>(&block);
    if (::waveOutPrepareHeader(wave_, &header, sizeof header) != MMSYSERR_NOERROR) {
      headers_.erase(&block);
      return kMediaFail;
    }
    block.prepared = true;
    block.done = false;
    return kMediaOk;
  }

  MediaResult unprepare(AudioBlock& block) override {
    if (block.queued) return kDeviceStillPlaying;
    std::lock_guard lock(mutex_);
    auto found = headers_.find(&block);
    if (found != headers_.end()) {
      if (wave_) ::waveOutUnprepareHeader(wave_, &found->second, sizeof found->second);
      headers_.erase(found);
    }
    block.prepared = false;
    return kMediaOk;
  }

  MediaResult write(AudioBlock& block) override {
    if (!wave_) return kMediaUnexpected;
    if (!block.prepared || block.queued) return kMediaFail;
    std::unique_lock lock(mutex_);
    auto found = headers_.find(&block);
    if (found == headers_.end()) return kMediaFail;
    block.done = false;
    block.queued = true;
    ++queued_;
    written_ += block.length;
    WAVEHDR* header = &found->second;
    lock.unlock();
    if (::waveOutWrite(wave_, header, sizeof *header) != MMSYSERR_NOERROR) {
      lock.lock();
      block.queued = false;
      --queued_;
      written_ -= block.length;
      return kMediaFail;
    }
    return kMediaOk;
  }

  MediaResult pause() override {
    if (!wave_) return kMediaUnexpected;
    paused_ = true;
    return ::waveOutPause(wave_) == MMSYSERR_NOERROR ? kMediaOk : kMediaFail;
  }

  MediaResult restart() override {
    if (!wave_) return kMediaUnexpected;
    paused_ = false;
    return ::waveOutRestart(wave_) == MMSYSERR_NOERROR ? kMediaOk : kMediaFail;
  }

  MediaResult reset() override {
    if (!wave_) return kMediaUnexpected;
    if (!returnQueued()) return kMediaFail;
    // A reset ends a pause on some systems: the pause is put back.
    if (paused_) ::waveOutPause(wave_);
    return kMediaOk;
  }

  std::uint64_t playedBytes() override {
    if (!wave_) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (::waveOutGetPosition(wave_, &time, sizeof time) != MMSYSERR_NOERROR || time.wType != TIME_BYTES) return 0;
    std::lock_guard lock(mutex_);
    // The output may count the silence it plays after the last block.
    return std::min<std::uint64_t>(time.u.cb, written_);
  }

  MediaResult close() override {
    if (!wave_) return kMediaUnexpected;
    returnQueued();
    {
      std::lock_guard lock(mutex_);
      for (auto& [block, header] : headers_) ::waveOutUnprepareHeader(wave_, &header, sizeof header);
    }
    ::waveOutClose(wave_);
    wave_ = nullptr;
    listener_->onDeviceMessage(DeviceMessage::Close, nullptr);
    return kMediaOk;
  }

 private:
  // On the output's own thread.  It may not call the output back.
  static void CALLBACK callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR parameter, DWORD_PTR) {
    if (message != WOM_DONE) return;  // open and close are told by open() and close()
    auto* self = reinterpret_cast<WaveOutAudioDevice*>(instance);
    auto* block = reinterpret_cast<AudioBlock*>(reinterpret_cast<WAVEHDR*>(parameter)->dwUser);
    block->queued = false;
    block->done = true;
    self->listener_->onDeviceMessage(DeviceMessage::Done, block);
    // Counted back only once told: a reset waits for this.
    {
      std::lock_guard lock(self->mutex_);
      --self->queued_;
    }
    self->returned_.notify_all();
  }

  // Hands every queued block back and counts positions from zero again.
  bool returnQueued() {
    if (::waveOutReset(wave_) != MMSYSERR_NOERROR) return false;
    std::unique_lock lock(mutex_);
    bool all = returned_.wait_for(lock, kReturnPatience, [&] { return queued_ == 0; });
    written_ = 0;
    return all;
  }

  HWAVEOUT wave_ = nullptr;
  AudioDeviceListener* listener_ = nullptr;
  bool paused_ = false;
  // The blocks' headers, the queued count and the bytes written since the
  // last reset, shared with the output's thread.
  std::mutex mutex_;
  std::condition_variable returned_;
  std::unordered_map<AudioBlock*, WAVEHDR> headers_;
  int queued_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> createWaveOutAudioDevice() { return std::make_unique<WaveOutAudioDevice>(); }

}  // namespace vistrel::platform::win32
