// An AudioDevice on the system's wave output (waveOut).
#pragma once

#include <memory>

#include "platform/audio_device.h"

namespace vistrel::platform::win32 {

// An AudioDevice on the default wave output (the wave mapper): blocks are
// wave headers queued to the output, handed back by its WOM_DONE, the
// position is the output's own byte count.  Opening fails with kMediaFail
// when the system has no output.
std::unique_ptr<AudioDevice> createWaveOutAudioDevice();

}  // namespace vistrel::platform::win32
