// The loadable module with the player's platform on Windows: Media Foundation and the wave output.
#include "audio/devices_module.h"

#include <chrono>

#include "platform/mf/mf_media_reader.h"
#include "platform/win32/wave_out_audio_device.h"

namespace {

using namespace vistrel;

platform::MediaReader* createReader(int batchMilliseconds) {
  platform::mf::ReaderOptions options;
  if (batchMilliseconds > 0) options.batch = std::chrono::milliseconds(batchMilliseconds);
  return platform::mf::createMfMediaReader(options).release();
}

// Each sound opens a wave output of its own: none is kept between sounds.
platform::AudioDevice* createDevice(bool) { return platform::win32::createWaveOutAudioDevice().release(); }

void closeKeptOutput() {}

constexpr audio::DevicesModule kModule{&createReader, &createDevice, &closeKeptOutput};

}  // namespace

extern "C" __declspec(dllexport) const audio::DevicesModule* vistrel_audio_devices_module() { return &kModule; }
