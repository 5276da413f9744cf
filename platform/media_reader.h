// The decoder interface the player reads samples through, its result codes and its byte source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::platform {

// Results cross the audio interfaces as 32-bit codes in the HRESULT shape the
// audio engine hands to its callers: 0 is success, a negative value a failure.
using MediaResult = std::int32_t;
inline constexpr MediaResult kMediaOk = 0;
inline constexpr MediaResult kMediaFail = static_cast<MediaResult>(0x80004005u);
inline constexpr MediaResult kMediaUnexpected = static_cast<MediaResult>(0x8000FFFFu);
// The source was read but carries no audio stream we can decode.
inline constexpr MediaResult kMediaNoAudio = static_cast<MediaResult>(0x8004F001u);
// The source could not be read or parsed as media.
inline constexpr MediaResult kMediaBadSource = static_cast<MediaResult>(0x8004F002u);

// The only way a reader reaches its source: a random-access byte window.
// Positions are relative to the window's start.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `size` bytes at the current position; `got` is 0 at the
  // window's end.  False on an I/O failure.
  virtual bool read(void* buffer, std::size_t size, std::size_t& got) = 0;
  // Moves to an absolute position inside the window.
  virtual bool seek(std::uint64_t position) = 0;
  // The window's length in bytes.
  virtual std::uint64_t size() = 0;
};

// Format of an output.  Audio outputs always deliver interleaved signed
// 16-bit PCM.
struct MediaOutputFormat {
  bool audio = false;
  int channels = 0;
  int samplesPerSecond = 0;
  int bitsPerSample = 0;
};

enum class ReaderStatus {
  Opened,      // confirms open(); result says whether it worked
  Started,     // confirms start()
  Stopped,     // confirms stop()
  Closed,      // confirms close()
  EndOfMedia,  // every sample has been delivered
  Error,       // reading failed during playback
};

// Called on the reader's own thread, never on the thread that called the
// reader.  A callback may call the reader's operations (they never wait).
class MediaReaderCallback {
 public:
  virtual ~MediaReaderCallback() = default;
  virtual void onStatus(ReaderStatus status, MediaResult result) = 0;
  // `time` and `duration` are in 100-ns units from the media's start; the
  // time of a piece follows from the start's target and the samples
  // delivered since, never from jumps in the source's timestamps.
  virtual void onSample(int output, std::uint64_t time, std::uint64_t duration, const std::uint8_t* data,
                        std::size_t size) = 0;
};

// A decoder that plays one source at a time.  Every operation only queues a
// request and returns at once; open, start, stop and close are confirmed
// through onStatus with their result.  A result returned directly is a
// failure to accept the request.
class MediaReader {
 public:
  virtual ~MediaReader() = default;

  // Every accepted open, start, stop and close is confirmed, also when it
  // fails.  The stream must outlive the open media (until Closed is
  // reported, the next Opened, or the reader's destruction); the callback
  // keeps receiving reports until another open names a new one or the
  // reader is destroyed.
  virtual MediaResult open(ByteStream& stream, MediaReaderCallback& callback) = 0;
  // Starts (or restarts) delivery at `time` (100-ns units), from the exact
  // sample; also seeks.  A paused reader stays paused.
  virtual MediaResult start(std::uint64_t time) = 0;
  virtual MediaResult stop() = 0;
  virtual MediaResult pause() = 0;
  virtual MediaResult resume() = 0;
  virtual MediaResult close() = 0;

  // Valid once Opened was reported with success, until close().
  virtual int outputCount() const = 0;
  virtual MediaOutputFormat outputFormat(int output) const = 0;
  // Length of the media in 100-ns units; absent when the source does not
  // tell.  The headers' estimate may be corrected to what was decoded once
  // EndOfMedia has been reported.
  virtual std::optional<std::uint64_t> duration() const = 0;
  // Text tags such as "Title", "Author", "Copyright"; absent when missing.
  virtual std::optional<std::string> textAttribute(std::string_view name) const = 0;
};

}  // namespace vistrel::platform
