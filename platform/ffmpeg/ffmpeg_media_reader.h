// A MediaReader on FFmpeg (libavformat, libavcodec, libswresample).
#pragma once

#include <chrono>
#include <memory>

#include "platform/media_reader.h"

namespace vistrel::platform::ffmpeg {

struct ReaderOptions {
  // Decoded samples are handed over in pieces of at least this length (the
  // last one may be shorter), so that whoever takes them wakes a few times a
  // second rather than once per frame.  The reader decodes as fast as its
  // callback takes the pieces: a callback that waits paces it.
  std::chrono::milliseconds batch{100};
};

// A MediaReader on libavformat/libavcodec/libswresample.  Each audio stream
// of the source is an audio output; other streams are listed as non-audio
// outputs.  A source without a decodable audio stream fails to open with
// kMediaNoAudio, one libavformat cannot parse with kMediaBadSource.
//
// Samples are placed by counting them from the first one, as the ffmpeg
// command outputs them: a start ahead of where decoding is decodes on to it,
// one before it decodes again from the first sample, only counting the
// frames before the target (a few hundredths of a second per minute of
// MP3).  Once the end has been decoded, the duration is what was decoded.
std::unique_ptr<MediaReader> createFfmpegMediaReader(ReaderOptions options = {});

}  // namespace vistrel::platform::ffmpeg
