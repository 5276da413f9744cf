// A MediaReader on Media Foundation's source reader.
#pragma once

#include <chrono>
#include <memory>

#include "platform/media_reader.h"

namespace vistrel::platform::mf {

struct ReaderOptions {
  // Decoded samples are handed over in pieces of at least this length (the
  // last one may be shorter).  The reader decodes as fast as its callback
  // takes the pieces: a callback that waits paces it.
  std::chrono::milliseconds batch{100};
};

// A MediaReader on Media Foundation, reading the source in place through an
// IStream over the ByteStream.  Each audio stream is an audio output of
// interleaved 16-bit PCM (more than two channels mixed to stereo); other
// streams are non-audio outputs.  The samples, positions and duration are
// those of the sound itself: an encoder's delay and padding that the file's
// header records are trimmed (see platform/encoder_delay.h).  A source without an
// audio stream fails to open with kMediaNoAudio, one Media Foundation cannot
// parse with kMediaBadSource.
std::unique_ptr<MediaReader> createMfMediaReader(ReaderOptions options = {});

}  // namespace vistrel::platform::mf
