#include "audio/default_platform.h"

#include <chrono>

#include "platform/ffmpeg/ffmpeg_media_reader.h"
#include "platform/sdl/sdl_audio_device.h"

namespace vistrel::audio {

namespace {
// Enough decoded ahead to ride out a busy moment, little enough to keep the
// memory of a long sound small.
constexpr std::chrono::milliseconds kDecodeLead{500};
}  // namespace

AudioPlatform defaultAudioPlatform(std::function<void()> dispatchOneEvent) {
    AudioPlatform platform;
    platform.createReader = [] { return platform::ffmpeg::createFfmpegMediaReader({kDecodeLead}); };
    // Going from one sound to the next reuses the output instead of waiting
    // for SDL to close it and open it again.
    platform.createDevice = [] { return platform::sdl::createSdlAudioDevice({.keepOpenAfterClose = true}); };
    platform.dispatchOneEvent = std::move(dispatchOneEvent);
    return platform;
}

}  // namespace vistrel::audio
