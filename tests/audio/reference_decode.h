// What the ffmpeg command decodes a sound file to: the reference the player's
// output is compared with, sample by sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vistrel::tests {

// Interleaved signed 16-bit samples at the file's own rate; empty when the
// command is missing or fails.
inline std::vector<std::int16_t> referenceDecode(const std::string& path, int channels = 1) {
  std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -ac " + std::to_string(channels) + " -f s16le -";
  std::vector<std::int16_t> samples;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return samples;
  std::int16_t buffer[4096];
  while (std::size_t got = std::fread(buffer, sizeof buffer[0], 4096, pipe))
    samples.insert(samples.end(), buffer, buffer + got);
  if (::pclose(pipe) != 0) samples.clear();
  return samples;
}

// Where `heard` best lines up with `reference`, searched within `range`
// samples either side of `expected`; with the mean difference per sample
// there.
struct Alignment {
  long offset = 0;
  double meanDifference = 1e9;
};

inline Alignment align(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& reference,
                       long expected, long range, std::size_t length) {
  Alignment best;
  for (long offset = expected - range; offset <= expected + range; ++offset) {
    if (offset < 0 || offset + static_cast<long>(length) > static_cast<long>(reference.size()) || heard.size() < length)
      continue;
    double sum = 0;
    for (std::size_t i = 0; i < length; ++i)
      sum += std::abs(heard[i] - reference[static_cast<std::size_t>(offset) + i]);
    if (sum / static_cast<double>(length) < best.meanDifference) best = {offset, sum / static_cast<double>(length)};
  }
  return best;
}

}  // namespace vistrel::tests
