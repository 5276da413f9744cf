// The player's default platform (FFmpeg decoding, SDL2 output) and its background loading.
#pragma once

#include <functional>

#include "audio/audio_play.h"

namespace vistrel::audio {

// The player's platform here: FFmpeg decodes, paced to play a little ahead
// of real time so that long sources are streamed; SDL2 plays (its driver
// follows SDL's environment, e.g. SDL_AUDIODRIVER), keeping its output open
// from one sound to the next. Both live in a module loaded on first use, or
// earlier in the background by startLoadingAudioModule. Without the module
// every open fails.
// `dispatchOneEvent` keeps the owner's event loop running while the player
// waits.
AudioPlatform defaultAudioPlatform(std::function<void()> dispatchOneEvent = {});

// Loads the platform's module on a thread of its own, so that the first sound
// does not wait for it. Loading takes about 70 ms of processor time: a
// program calls this once its window is up, not while it starts.
void startLoadingAudioModule();

// Closes the output the platform keeps open between sounds, if any (a disk
// driver then writes its file out).
void closeKeptOutput();

}  // namespace vistrel::audio
