#pragma once

#include <functional>

#include "audio/audio_play.h"

namespace vistrel::audio {

// The player's platform here: FFmpeg decodes, paced to play a little ahead
// of real time so that long sources are streamed; SDL2 plays (its driver
// follows SDL's environment, e.g. SDL_AUDIODRIVER), keeping its output open
// from one sound to the next.  `dispatchOneEvent` keeps
// the owner's event loop running while the player waits.
AudioPlatform defaultAudioPlatform(std::function<void()> dispatchOneEvent = {});

}  // namespace vistrel::audio
