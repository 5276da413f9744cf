// A MediaReader on FFmpeg (libavformat, libavcodec, libswresample).
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/media_reader.h"

namespace vistrel::platform::ffmpeg {

struct ReaderOptions {
  // When set, samples are delivered at most this far ahead of real time
  // (measured from start(), stopped while paused), so a long source is
  // streamed rather than decoded into memory at once.  Unset: as fast as
  // decoding goes.
  std::optional<std::chrono::milliseconds> realTimeLead;
};

// A MediaReader on libavformat/libavcodec/libswresample.  Each audio stream
// of the source is an audio output; other streams are listed as non-audio
// outputs.  A source without a decodable audio stream fails to open with
// kMediaNoAudio, one libavformat cannot parse with kMediaBadSource.
std::unique_ptr<MediaReader> createFfmpegMediaReader(ReaderOptions options = {});

}  // namespace vistrel::platform::ffmpeg
