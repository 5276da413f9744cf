// An AudioDevice on SDL2's default output.
#pragma once

#include <memory>

#include "platform/audio_device.h"

namespace vistrel::platform::sdl {

struct DeviceOptions {
  // SDL takes tens of milliseconds to close an output (it lets two buffers
  // drain first).  When set, close() only pauses the output and keeps it
  // for the next open() with the same format and driver, so that going from
  // one sound to the next is quick; it is closed for real when an open needs
  // another format, by closeKeptOutput(), or at exit.
  bool keepOpenAfterClose = false;
};

// An AudioDevice on SDL2's default output (the driver follows SDL's own
// environment variables, e.g. SDL_AUDIODRIVER).
std::unique_ptr<AudioDevice> createSdlAudioDevice(DeviceOptions options = {});

// Closes an output kept by keepOpenAfterClose, if any (a disk driver then
// writes its file out).
void closeKeptOutput();

}  // namespace vistrel::platform::sdl
