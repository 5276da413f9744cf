// The audio player behind the media calls, and the platform (decoder, output, event loop) it runs on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/ro_stream.h"
#include "platform/audio_device.h"
#include "platform/com.h"
#include "platform/media_reader.h"

namespace vistrel::audio {

// Where the player gets its decoder and its output device, and how it keeps
// the owner's event loop running while it waits for the decoder.
struct AudioPlatform {
  std::function<std::unique_ptr<platform::MediaReader>()> createReader;
  std::function<std::unique_ptr<platform::AudioDevice>()> createDevice;
  // Dispatches at most one pending event of the owner's loop; unset where
  // the owner has no loop (the waits then only sleep in 10 ms slices).
  std::function<void()> dispatchOneEvent;
  // How much decoded sound is kept queued on the output ahead of what is
  // heard: enough to ride out a busy moment, little enough to keep the
  // memory of a long sound small.
  std::chrono::milliseconds lead{500};
};

enum class PlayStatus { Stopped, NoMedia, Playing, Paused, EndOfMedia };

// The status word pages see: "stopped", "no media", "playing", "paused",
// "wmt_eof".
std::string_view statusWord(PlayStatus status);

// Plays one compressed sound at a time: a decoder reads the source through a
// CROStream window and delivers pieces of PCM on its own thread; each piece is
// copied into a block of its own and queued on the output device; an audio
// thread frees the blocks the device has played.  The decoder is paced by the
// samples it delivered: a piece waits until the output has room for it within
// the lead, whatever its timestamps say.  Positions are those of the sample
// being heard.
//
// The owner calls the operations from one thread.  Open, Stop and Close wait
// for the decoder's confirmation while dispatching the owner's events.  The
// status and the sample times may be read from any thread.  Stop may also be
// reached from the decoder's thread (a block the device refuses) and from the
// audio thread; it then asks the decoder to stop without waiting for it.
class CAudioPlay final : private platform::MediaReaderCallback, private platform::AudioDeviceListener {
 public:
  explicit CAudioPlay(AudioPlatform platform);
  ~CAudioPlay() override;
  CAudioPlay(const CAudioPlay&) = delete;
  CAudioPlay& operator=(const CAudioPlay&) = delete;

  // Creates a first decoder; must precede the others.  Sets "no media".
  com::HRESULT Init();
  // Opens the window [start, start + length) of `path` (length 0: to the
  // file's end) and finds its audio output; does not start playing (the
  // player is then stopped, no longer paused).
  // E_ABORT when an Open run by the owner's loop during the wait (a second
  // click on a sound) took over; the player then holds that one.
  com::HRESULT Open(const std::string& path, std::int64_t start, std::int64_t length);
  // Opens the device if needed and plays from `time` (100-ns units); also
  // serves as seek, which keeps a pause.  Returns once the decoder has
  // started there (or failed to).
  com::HRESULT Start(std::uint64_t time);
  com::HRESULT Stop();
  com::HRESULT Pause();
  com::HRESULT Resume();
  com::HRESULT Close();
  // Releases everything; the player is then inert (E_UNEXPECTED).
  com::HRESULT Exit();

  // EndOfMedia once the decoder has delivered its last sample and the
  // output has played it.
  PlayStatus status() const;
  // Position of the sample being heard (100-ns units), never past the
  // duration; after a stop, where it stopped.
  std::uint64_t elapsed() const;
  // Of the last opened media: 100-ns units, 0 when unknown; the decoder's
  // estimate until it has decoded to the end, then what it decoded.
  std::uint64_t duration() const { return duration_.load(); }
  int audioOutput() const { return audioOutput_.load(); }

 private:
  struct DeviceMessageItem {
    platform::DeviceMessage message;
    platform::AudioBlock* block;
  };

  // The decoder's confirmations of open, stop and close, counted by kind, so
  // that a wait ends on the confirmation it asked for and a confirmation
  // nobody waits for is never mistaken for a later one.
  enum Confirmation { kOpened, kStarted, kStopped, kClosed, kConfirmationKinds };

  // Where a block written to the device lies in its byte count since the
  // last reset, and the media time of its first sample.
  struct Segment {
    std::uint64_t firstByte;
    std::uint64_t bytes;
    std::uint64_t time;
  };

  // platform::MediaReaderCallback, on the decoder's thread.
  void onStatus(platform::ReaderStatus status, platform::MediaResult result) override;
  void onSample(int output, std::uint64_t time, std::uint64_t duration, const std::uint8_t* data,
                std::size_t size) override;
  // platform::AudioDeviceListener, on a device thread: only posts.
  void onDeviceMessage(platform::DeviceMessage message, platform::AudioBlock* block) override;
  void noteDecodedDuration();

  std::uint64_t expect(Confirmation kind);
  // The confirmation's result, or E_ABORT when the decoder it was asked of
  // has been replaced meanwhile.
  com::HRESULT waitFor(Confirmation kind, std::uint64_t ticket);
  // Drops confirmations still owed by a decoder that is going away.
  void forgetPendingConfirmations();
  bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }

  com::HRESULT replaceReader();
  void dropReader();
  com::HRESULT stopFromOtherThread();
  com::HRESULT findAudioOutput();
  com::HRESULT openDevice();
  // Runs the operation on the device when one is open: E_FAIL if it fails.
  // The owner may read device_ without the lock: only it changes device_.
  com::HRESULT onOpenDevice(platform::MediaResult (platform::AudioDevice::*operation)());
  void closeDevice(bool reset);
  void audioThreadMain();
  void postToAudioThread(DeviceMessageItem item);
  // Waits until the output has room for `size` more bytes within the lead;
  // false when samples are no longer taken meanwhile.
  bool awaitRoom(std::size_t size);
  void queueBlock(std::uint64_t time, const std::uint8_t* data, std::size_t size);
  void blockFinished(platform::AudioBlock* block);
  static void freeBlock(platform::AudioBlock* block);
  // Resets the device and counts positions from `time` on.
  com::HRESULT resetDevice(std::uint64_t time);
  std::uint64_t playedBytes() const;
  std::uint64_t positionAt(std::uint64_t played) const;
  void stopTakingSamples();

  const AudioPlatform platform_;
  std::thread::id owner_;

  // Replaced only by the owner, under readerMutex_, which a stop from
  // another thread takes to reach it.
  std::mutex readerMutex_;
  std::unique_ptr<platform::MediaReader> reader_;
  com::ComPtr<CROStream> stream_;
  std::unique_ptr<platform::ByteStream> source_;  // the reader's view of stream_
  platform::AudioFormat waveFormat_;
  bool hasFormat_ = false;

  // Device and audio thread; device_ is shared with the decoder's and the
  // audio thread, so it is only touched under deviceMutex_.
  mutable std::mutex deviceMutex_;
  std::unique_ptr<platform::AudioDevice> device_;
  std::thread audioThread_;
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<DeviceMessageItem> queue_;
  // Blocks the device would not give back; freed at Exit.
  std::vector<platform::AudioBlock*> strandedBlocks_;

  std::mutex confirmMutex_;
  std::condition_variable confirmed_;
  std::uint64_t requested_[kConfirmationKinds] = {};
  std::uint64_t received_[kConfirmationKinds] = {};
  com::HRESULT results_[kConfirmationKinds] = {};
  std::uint64_t readerGeneration_ = 0;

  // What is queued on the device and where it lies in time; flowChanged_
  // wakes a decoder waiting for room.
  mutable std::mutex flowMutex_;
  std::condition_variable flowChanged_;
  std::size_t queuedBytes_ = 0;  // written and not yet handed back
  std::size_t leadBytes_ = 0;
  std::deque<Segment> segments_;
  std::uint64_t nextByte_ = 0;      // where the next block will lie
  std::uint64_t positionBase_ = 0;  // the position before any segment is heard
  // The decoder has delivered its last sample for the current start.
  std::atomic<bool> endDelivered_{false};

  std::atomic<PlayStatus> status_{PlayStatus::Stopped};
  std::atomic<std::uint64_t> duration_{0};
  std::atomic<int> audioOutput_{-1};
  // Samples are taken from a Start until the next Stop: samples the decoder
  // still delivers for an old position while a seek or stop is on its way
  // would otherwise be played after it.
  std::atomic<bool> takingSamples_{false};
  // Starts the decoder has not confirmed yet, and whether a stop came
  // after the last start.
  std::atomic<int> pendingStarts_{0};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace vistrel::audio
