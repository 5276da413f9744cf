// What a stretch of played 16-bit PCM sounds like, roughly: how long it is
// audible and at what pitch (of its first channel).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace vistrel::tests {

struct Tone {
  double seconds = 0;    // audible time, in 10 ms slices
  double frequency = 0;  // rising zero crossings per audible second
  int gaps = 0;          // silent stretches between audible ones
};

inline Tone listen(std::span<const std::int16_t> interleaved, int channels = 1, int rate = 44100) {
  std::vector<std::int16_t> samples;
  for (size_t i = 0; i < interleaved.size(); i += static_cast<size_t>(channels)) samples.push_back(interleaved[i]);
  const size_t slice = static_cast<size_t>(rate / 100);
  Tone tone;
  long crossings = 0;
  bool heardBefore = false, silentSinceHeard = false;
  for (size_t start = 0; start + slice <= samples.size(); start += slice) {
    int loudest = 0;
    for (size_t i = start; i < start + slice; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    if (loudest < 1000) {
      silentSinceHeard = heardBefore;
      continue;
    }
    if (silentSinceHeard) ++tone.gaps;
    heardBefore = true;
    silentSinceHeard = false;
    tone.seconds += 0.01;
    for (size_t i = std::max<size_t>(start, 1); i < start + slice; ++i)
      if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  }
  if (tone.seconds > 0) tone.frequency = crossings / tone.seconds;
  return tone;
}

// The same for little-endian bytes, as an output writes them.
inline Tone listen(std::string_view pcm, int channels = 1, int rate = 44100) {
  std::vector<std::int16_t> samples(pcm.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                           static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
  return listen(samples, channels, rate);
}

}  // namespace vistrel::tests
