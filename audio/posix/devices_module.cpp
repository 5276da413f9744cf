// The loadable module with the player's platform on Linux: FFmpeg and SDL2.
#include "audio/devices_module.h"

#include <chrono>

#include "platform/ffmpeg/ffmpeg_media_reader.h"
#include "platform/sdl/sdl_audio_device.h"

namespace {

using namespace vistrel;

// A batch of 0 or less leaves the FFmpeg reader's own default in place; release hands the new
// reader to the caller, who owns it as DevicesModule asks.
platform::MediaReader* createReader(int batchMilliseconds) {
  platform::ffmpeg::ReaderOptions options;
  if (batchMilliseconds > 0) options.batch = std::chrono::milliseconds(batchMilliseconds);
  return platform::ffmpeg::createFfmpegMediaReader(options).release();
}

platform::AudioDevice* createDevice(bool keepOpenAfterClose) {
  return platform::sdl::createSdlAudioDevice({.keepOpenAfterClose = keepOpenAfterClose}).release();
}

constexpr audio::DevicesModule kModule{&createReader, &createDevice, &platform::sdl::closeKeptOutput};

}  // namespace

// Found by dlsym under kDevicesModuleEntry; the table it returns is static, so it stays valid
// while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const audio::DevicesModule* vistrel_audio_devices_module() {
  return &kModule;
}
