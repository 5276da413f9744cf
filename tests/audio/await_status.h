// Waiting for a player to reach a state, as its decoder and output run on
// threads of their own.
#pragma once

#include <chrono>
#include <thread>

#include "audio/audio_play.h"

namespace vistrel::tests {

// False after 20 s, which only guards against a hang.
inline bool awaitStatus(const audio::CAudioPlay& player, audio::PlayStatus wanted) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (player.status() == wanted) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace vistrel::tests
