#include "platform/sdl/sdl_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace vistrel::platform::sdl {
namespace {

// SDL has no "buffer played" notice, so we run it in callback mode and keep
// our own queue: a block is done once its last byte went into SDL's buffer.
class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }

    MediaResult open(const AudioFormat& format, AudioDeviceListener& listener) override {
        if (device_ != 0) return kMediaUnexpected;
        if (format.channels <= 0 || format.samplesPerSecond <= 0 ||
            (format.bitsPerSample != 8 && format.bitsPerSample != 16))
            return kMediaFail;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kMediaFail;
        SDL_AudioSpec want{};
        want.freq = format.samplesPerSecond;
        want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 1024;
        want.callback = &SdlAudioDevice::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the hardware wants.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return kMediaFail;
        }
        silence_ = have.silence;
        listener_ = &listener;
        listener_->onDeviceMessage(DeviceMessage::Open, nullptr);
        SDL_PauseAudioDevice(device_, 0);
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
        if (device_ == 0) return kMediaUnexpected;
        if (!block.prepared || block.queued) return kMediaFail;
        block.done = false;
        block.queued = true;
        SDL_LockAudioDevice(device_);
        queue_.push_back(&block);
        SDL_UnlockAudioDevice(device_);
        return kMediaOk;
    }

    MediaResult pause() override {
        if (device_ == 0) return kMediaUnexpected;
        SDL_PauseAudioDevice(device_, 1);
        return kMediaOk;
    }

    MediaResult restart() override {
        if (device_ == 0) return kMediaUnexpected;
        SDL_PauseAudioDevice(device_, 0);
        return kMediaOk;
    }

    MediaResult reset() override {
        if (device_ == 0) return kMediaUnexpected;
        returnQueued();
        SDL_PauseAudioDevice(device_, 0);
        return kMediaOk;
    }

    MediaResult close() override {
        if (device_ == 0) return kMediaUnexpected;
        returnQueued();
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        listener_->onDeviceMessage(DeviceMessage::Close, nullptr);
        return kMediaOk;
    }

private:
    void returnQueued() {
        std::deque<AudioBlock*> taken;
        SDL_LockAudioDevice(device_);
        taken.swap(queue_);
        offset_ = 0;
        SDL_UnlockAudioDevice(device_);
        for (AudioBlock* block : taken) finish(block);
    }

    void finish(AudioBlock* block) {
        block->queued = false;
        block->done = true;
        listener_->onDeviceMessage(DeviceMessage::Done, block);
    }

    static void fill(void* userdata, Uint8* stream, int length) {
        static_cast<SdlAudioDevice*>(userdata)->fill(stream, static_cast<std::size_t>(length));
    }

    // Runs on SDL's audio thread with the device lock held.
    void fill(Uint8* stream, std::size_t length) {
        while (length > 0 && !queue_.empty()) {
            AudioBlock* block = queue_.front();
            std::size_t n = std::min(length, block->length - offset_);
            std::memcpy(stream, block->data + offset_, n);
            stream += n;
            length -= n;
            offset_ += n;
            if (offset_ == block->length) {
                queue_.pop_front();
                offset_ = 0;
                finish(block);
            }
        }
        if (length > 0) std::memset(stream, silence_, length);
    }

    SDL_AudioDeviceID device_ = 0;
    AudioDeviceListener* listener_ = nullptr;
    std::deque<AudioBlock*> queue_;
    std::size_t offset_ = 0;  // bytes of queue_.front() already handed over
    Uint8 silence_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> createSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace vistrel::platform::sdl
