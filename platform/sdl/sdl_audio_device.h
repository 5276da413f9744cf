#pragma once

#include <memory>

#include "platform/audio_device.h"

namespace vistrel::platform::sdl {

// An AudioDevice on SDL2's default output (the driver follows SDL's own
// environment variables, e.g. SDL_AUDIODRIVER).
std::unique_ptr<AudioDevice> createSdlAudioDevice();

}  // namespace vistrel::platform::sdl
