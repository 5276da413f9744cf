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

}  // namespace vistrel::tests
