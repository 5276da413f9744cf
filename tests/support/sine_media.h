// Small media files of a sine tone made in memory, for the audio tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::tests {

// A small media file made in memory with libavformat/libavcodec, so the
// tests need no binary fixtures and no command-line tools.
struct SineMedia {
  std::string encoder;  // audio encoder name, e.g. "libmp3lame", "pcm_s16le"
  std::string muxer;    // container, e.g. "mp3", "wav", "nut"
  int channels = 1;
  double seconds = 2.0;
  bool withAudio = true;
  bool videoFirst = false;  // a raw video stream ahead of the audio one
};

constexpr int kSineRate = 44100;
constexpr double kSineFrequency = 1000.0;

// Returns the file's bytes; empty when the encoder or muxer is missing.
std::vector<std::uint8_t> makeSineMedia(const SineMedia& media);

// Whether libavcodec here has the encoder.
bool hasEncoder(const std::string& name);

}  // namespace vistrel::tests
