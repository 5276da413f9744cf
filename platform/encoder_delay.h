// The samples a stored sound's decoder output carries that are not part of
// the sound: an encoder's delay at the start and its padding at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/media_reader.h"

namespace vistrel::platform {

// Counted in sample frames of the decoder's full output, from its first
// frame: the sound is the frames [skip, end) (to the output's end when `end`
// is absent).
struct Trim {
  std::int64_t skip = 0;
  std::optional<std::int64_t> end;
  // The codec's frame length, when known: every decoded frame starts at a
  // multiple of it, which places samples whose timestamps are rounded.
  std::int64_t frameLength = 0;
};

// What the file's own header says to trim, read from its first bytes:
// - an MP3 with a LAME/Info tag: the encoder delay and padding it records,
//   plus the 529 frames an MP3 decoder itself lags (as libavformat trims);
// - an ASF file of WMA 1 or 2: two frames of the codec, which the decoder
//   outputs before the first frame of the sound.
// Nothing for anything else.
// `head` starts at the sound's first byte, or past an ID3v2 tag.
Trim trimFromHeader(std::span<const std::uint8_t> head);

// The same, read from the source's first bytes (after an ID3 tag); the
// stream's position is left anywhere.
Trim trimFromSource(ByteStream& stream);

// The length of an ID3v2 tag at the start of `head`, 0 without one: the
// header to read for trimFromHeader comes after it.
std::size_t id3TagLength(std::span<const std::uint8_t> head);

}  // namespace vistrel::platform
