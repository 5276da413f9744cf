// Reading encoder delay and padding from an MP3's LAME tag and a WMA file's stream properties, for every reader.
#include "platform/encoder_delay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace vistrel::platform {
namespace {

// An MP3 decoder's output lags its input by this many frames.
constexpr std::int64_t kMp3DecoderDelay = 529;

// Reads `count` bytes from `at` with the first byte highest, so 0x12 0x34 0x56 with count 3 gives
// 0x123456; callers check that the bytes exist.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Reads from the last byte down, so the first byte ends lowest: 0x34 0x12 with count 2 gives
// 0x1234.
std::uint64_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// The length check comes first, so `std::equal` never reads past the buffer and a match cut short
// by the end is false.
bool has(std::span<const std::uint8_t> bytes, std::size_t at, std::span<const std::uint8_t> what) {
  return at + what.size() <= bytes.size() && std::equal(what.begin(), what.end(), bytes.begin() + at);
}

bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
  return has(bytes, at, {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)});
}

// --- MP3 ---

struct Mp3Frame {
  int version = 0;  // 1 for MPEG-1, 2 for MPEG-2 and 2.5
  int channels = 0;
  int samplesPerFrame = 0;
};

// Takes 11 set sync bits and layer bits 1 as layer III; version bits 1 are rejected, 3 counts as
// MPEG-1 and 0 or 2 as the others, and channel mode 3 as one channel.
std::optional<Mp3Frame> mp3FrameAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return std::nullopt;
  std::uint32_t header = bigEndian(bytes, at, 4);
  if ((header & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
  int versionBits = header >> 19 & 3, layerBits = header >> 17 & 3;
  if (versionBits == 1 || layerBits != 1) return std::nullopt;  // layer III only
  Mp3Frame frame;
  frame.version = versionBits == 3 ? 1 : 2;
  frame.channels = (header >> 6 & 3) == 3 ? 1 : 2;
  frame.samplesPerFrame = frame.version == 1 ? 1152 : 576;
  return frame;
}

// Any header bytes found after a first frame give at least its frame length, while a missing
// Xing/Info header or a short buffer gives no skip or end.
Trim mp3Trim(std::span<const std::uint8_t> bytes) {
  std::size_t at = id3TagLength(bytes);
  std::optional<Mp3Frame> frame = mp3FrameAt(bytes, at);
  if (!frame) return {};
  Trim untrimmed{0, std::nullopt, frame->samplesPerFrame};
  // The Xing/Info header sits in the first frame, after its side information.
  std::size_t sideInfo = frame->version == 1 ? (frame->channels == 1 ? 17 : 32) : (frame->channels == 1 ? 9 : 17);
  // For MPEG-1 stereo the side information is 32 bytes, so the tag is read 36 bytes past the
  // frame's start.
  std::size_t xing = at + 4 + sideInfo;
  if (!hasText(bytes, xing, "Xing") && !hasText(bytes, xing, "Info")) return untrimmed;
  if (xing + 8 > bytes.size()) return untrimmed;
  std::uint32_t flags = bigEndian(bytes, xing + 4, 4);
  std::size_t field = xing + 8;
  std::optional<std::int64_t> frames;
  if (flags & 1) {
    if (field + 4 > bytes.size()) return untrimmed;
    frames = bigEndian(bytes, field, 4);
    field += 4;
  }
  // Each optional field set in the flags is stepped over so `field` lands on the LAME extension.
  if (flags & 2) field += 4;    // bytes
  if (flags & 4) field += 100;  // seek table
  if (flags & 8) field += 4;    // quality
  // The LAME extension: 9 bytes of encoder name ("LAME3.100", "Lavc59.37"),
  // then 12 bytes to the delays.
  std::size_t delays = field + 21;
  if (delays + 3 > bytes.size()) return untrimmed;
  // The first four bytes of the encoder name must be letters or digits, so an Info header without
  // an extension yields only the frame length.
  if (!std::all_of(bytes.begin() + field, bytes.begin() + field + 4, [](std::uint8_t c) { return std::isalnum(c); }))
    return untrimmed;
  std::uint32_t packed = bigEndian(bytes, delays, 3);
  // The 24 bits hold delay in the upper 12 and padding in the lower 12: 0x2405A0 gives delay 576
  // and padding 1440.
  std::int64_t delay = packed >> 12, padding = packed & 0xFFF;
  Trim trim = untrimmed;
  trim.skip = delay + kMp3DecoderDelay;
  // With 100 MPEG-1 frames and the values above, skip is 1105 and end is 115200 − 1440 + 529 =
  // 114289.
  if (frames) trim.end = *frames * frame->samplesPerFrame - padding + kMp3DecoderDelay;
  return trim;
}

// --- ASF (WMA) ---

constexpr std::array<std::uint8_t, 16> kAsfHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<std::uint8_t, 16> kAsfStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                               0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::array<std::uint8_t, 16> kAsfAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                                         0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// WMA 1 and 2 choose their frame length from the sample rate.
std::int64_t wmaFrameLength(int version, std::uint32_t rate) {
  // At 44100 Hz both versions give 2048; at 32000 Hz version 1 gives 1024 and version 2 gives
  // 2048.
  if (rate <= 16000) return 512;
  if (rate <= 22050 || (rate <= 32000 && version == 1)) return 1024;
  return 2048;
}

Trim asfTrim(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kObjectHeader = 24;  // id and 64-bit size
  // Objects are scanned from byte 30, past the top object's 24-byte header and six more bytes;
  // each needs a whole header inside the buffer.
  for (std::size_t at = kObjectHeader + 6; at + kObjectHeader <= bytes.size();) {
    std::uint64_t size = littleEndian(bytes, at + 16, 8);
    if (size < kObjectHeader) break;
    if (has(bytes, at, kAsfStreamProperties) && has(bytes, at + kObjectHeader, kAsfAudioMedia)) {
      std::size_t format = at + kObjectHeader + 54;  // after the stream's own fields
      if (format + 8 > bytes.size()) break;
      auto tag = littleEndian(bytes, format, 2);
      auto rate = static_cast<std::uint32_t>(littleEndian(bytes, format + 4, 4));
      if (tag != 0x160 && tag != 0x161) return {};
      // Tag 0x160 is version 1, 0x161 version 2; at 44100 Hz the skip is 4096 frames.
      std::int64_t frame = wmaFrameLength(tag == 0x160 ? 1 : 2, rate);
      return {2 * frame, std::nullopt, frame};
      return {};
    }
    // A size beyond the buffer is clamped, which moves `at` past the end and stops the scan.
    at += static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size()));
  }
  return {};
}

// The trims are read from the sound's first bytes.
constexpr std::size_t kHeaderBytes = 16384;

// A failed seek gives an empty buffer; reading stops at a failure or a zero count, and the buffer
// is cut to what arrived.
std::vector<std::uint8_t> readAt(ByteStream& stream, std::uint64_t position, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t filled = 0, got = 0;
  if (!stream.seek(position)) return {};
  while (filled < size && stream.read(bytes.data() + filled, size - filled, got) && got > 0) filled += got;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::size_t id3TagLength(std::span<const std::uint8_t> head) {
  // The ten-byte header must be present; the size bytes 00 00 02 01 give 2·128 + 1 = 257, so the
  // tag is 267 bytes.
  if (!hasText(head, 0, "ID3") || head.size() < 10) return 0;
  // Its size is four 7-bit bytes, after the 10-byte header.
  return 10 + ((head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 | (head[8] & 0x7Fu) << 7 | (head[9] & 0x7Fu));
}

Trim trimFromHeader(std::span<const std::uint8_t> head) {
  // Only the ASF header id selects ASF; any other bytes go to the MP3 reader, which yields an
  // empty Trim without a frame.
  if (has(head, 0, kAsfHeader)) return asfTrim(head);
  return mp3Trim(head);
}

Trim trimFromSource(ByteStream& stream) {
  std::vector<std::uint8_t> head = readAt(stream, 0, kHeaderBytes);
  // The head is reread from past the tag so it starts at the audio, as trimFromHeader expects.
  if (std::size_t tag = id3TagLength(head)) head = readAt(stream, tag, kHeaderBytes);
  return trimFromHeader(head);
}

}  // namespace vistrel::platform
