// The entry of the loadable module that holds the player's platform (FFmpeg
// decoding, SDL2 output). Those libraries take about 70 ms to load and
// initialise, so the program loads them in the background instead of at its
// start. Host and module are built together from one tree.
#pragma once

#include <string>
#include <string_view>

#include "platform/audio_device.h"
#include "platform/media_reader.h"

namespace vistrel::audio {

struct DevicesModule {
  // Each returns a new object for the caller to own, or null.
  // The reader hands its samples over in pieces of about this length.
  platform::MediaReader* (*createReader)(int batchMilliseconds);
  platform::AudioDevice* (*createDevice)(bool keepOpenAfterClose);
  void (*closeKeptOutput)();
};

inline constexpr const char* kDevicesModuleEntry = "vistrel_audio_devices_module";
using DevicesModuleEntry = const DevicesModule* (*)();

// Finds and loads the module (each system has its own file name and
// places to look); null, after a "no sound" diagnostic, when there is none.
const DevicesModule* loadDevicesModule();

// The diagnostic for a module not found.
inline std::string noSoundDiagnostic(std::string_view moduleFile) {
  return "no sound: " + std::string(moduleFile) + " was not found";
}

}  // namespace vistrel::audio
