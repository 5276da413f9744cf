// The audio player: a decoder thread feeding an output device, with play, pause, seek and stop.
#include "audio/audio_play.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/log.h"

namespace vistrel::audio {

using namespace com;
using platform::AudioBlock;
using platform::DeviceMessage;
using platform::ReaderStatus;

namespace {

std::string hexResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%#X", static_cast<unsigned>(hr));
  return text;
}

// Every wait on the decoder is unbounded, as the decoder confirms every
// request it accepted; the owner's loop keeps running meanwhile.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

// The decoder reads the source only through the player's stream.
class StreamSource final : public platform::ByteStream {
 public:
  explicit StreamSource(IStream& stream) : stream_(stream) {}

  bool read(void* buffer, std::size_t size, std::size_t& got) override {
    std::uint32_t count = 0;
    auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    if (failed(stream_.Read(buffer, capacity, &count))) return false;
    got = count;
    return true;
  }
  bool seek(std::uint64_t position) override {
    return succeeded(stream_.Seek(static_cast<std::int64_t>(position), STREAM_SEEK_SET, nullptr));
  }
  std::uint64_t size() override {
    STATSTG record;
    return succeeded(stream_.Stat(&record, STATFLAG_NONAME)) ? record.cbSize : 0;
  }

 private:
  IStream& stream_;
};

}  // namespace

std::string_view statusWord(PlayStatus status) {
  switch (status) {
    case PlayStatus::Stopped:
      return "stopped";
    case PlayStatus::NoMedia:
      return "no media";
    case PlayStatus::Playing:
      return "playing";
    case PlayStatus::Paused:
      return "paused";
    case PlayStatus::EndOfMedia:
      return "wmt_eof";
  }
  return "stopped";
}

CAudioPlay::CAudioPlay(AudioPlatform platform) : platform_(std::move(platform)), owner_(std::this_thread::get_id()) {}

CAudioPlay::~CAudioPlay() { Exit(); }

// ---------------------------------------------------------------- operations

HRESULT CAudioPlay::Init() {
  HRESULT result = S_OK;
  owner_ = std::this_thread::get_id();
  if (failed(replaceReader())) result = E_FAIL;
  if (failed(result)) Exit();
  status_ = PlayStatus::NoMedia;
  return result;
}

HRESULT CAudioPlay::Open(const std::string& path, std::int64_t start, std::int64_t length) {
  if (!reader_) return E_UNEXPECTED;
  Close();
  auto fail = [this](HRESULT hr) {
    Close();
    return hr;
  };
  if (stream_) {
    stream_->setWindow(start, length);
  } else {
    stream_ = ComPtr<CROStream>(new (std::nothrow) CROStream(start, length));
    if (!stream_) return fail(E_OUTOFMEMORY);
    source_ = std::make_unique<StreamSource>(*stream_);
  }
  if (HRESULT hr = stream_->OpenFile(path); failed(hr)) return fail(hr);

  if (HRESULT hr = replaceReader(); failed(hr)) {
    platform::logDiagnostic("could not create the sound reader (hr=" + hexResult(hr) + ")");
    return hr;
  }
  std::uint64_t ticket = expect(kOpened);
  if (HRESULT hr = reader_->open(*source_, *this); failed(hr)) {
    forgetPendingConfirmations();
    platform::logDiagnostic("could not open the sound reader on its stream (hr=" + hexResult(hr) + ")");
    return fail(hr);
  }
  HRESULT opened = waitFor(kOpened, ticket);
  // Another Open, run by the owner's loop while this one waited, has taken
  // over: what it opened stays.
  if (opened == E_ABORT) return E_ABORT;
  if (failed(opened)) return fail(opened);
  duration_ = reader_->duration().value_or(0);
  // A pause belongs to the sound before: the new one starts playing.
  status_ = PlayStatus::Stopped;
  {
    std::lock_guard lock(flowMutex_);
    positionBase_ = 0;
    segments_.clear();
  }
  if (HRESULT hr = findAudioOutput(); failed(hr)) return fail(hr);
  return S_OK;
}

HRESULT CAudioPlay::Start(std::uint64_t time) {
  if (!reader_) return E_UNEXPECTED;
  stopTakingSamples();
  // Hands every queued block back to the audio thread.
  if (failed(resetDevice(time))) return E_FAIL;
  if (!device_) {
    if (HRESULT hr = openDevice(); failed(hr)) return hr;
    if (status_ == PlayStatus::Paused) onOpenDevice(&platform::AudioDevice::pause);
  }
  stopRequested_ = false;
  endDelivered_ = false;
  std::uint64_t ticket = expect(kStarted);
  ++pendingStarts_;
  if (HRESULT hr = reader_->start(time); failed(hr)) {
    --pendingStarts_;
    forgetPendingConfirmations();
    return hr;
  }
  return waitFor(kStarted, ticket);
}

HRESULT CAudioPlay::Stop() {
  status_ = PlayStatus::Stopped;
  stopRequested_ = true;
  stopTakingSamples();
  if (!onOwnerThread()) return stopFromOtherThread();
  if (!reader_) return E_UNEXPECTED;
  std::uint64_t ticket = expect(kStopped);
  if (HRESULT hr = reader_->stop(); failed(hr)) {
    forgetPendingConfirmations();
    return hr;
  }
  if (failed(resetDevice(elapsed()))) return E_FAIL;
  if (device_) waitFor(kStopped, ticket);
  return S_OK;
}

HRESULT CAudioPlay::resetDevice(std::uint64_t time) {
  std::lock_guard lock(deviceMutex_);
  if (device_ && failed(device_->reset())) return E_FAIL;
  std::lock_guard flow(flowMutex_);
  segments_.clear();
  nextByte_ = 0;
  positionBase_ = time;
  return S_OK;
}

void CAudioPlay::stopTakingSamples() {
  {
    std::lock_guard lock(flowMutex_);
    takingSamples_ = false;
  }
  flowChanged_.notify_all();
}

// From the decoder's thread or the audio thread: waiting there for the
// decoder's confirmation could wait on itself, so the stop is only asked for.
HRESULT CAudioPlay::stopFromOtherThread() {
  {
    std::lock_guard lock(readerMutex_);
    if (!reader_) return E_UNEXPECTED;
    if (HRESULT hr = reader_->stop(); failed(hr)) return hr;
  }
  return resetDevice(elapsed());
}

HRESULT CAudioPlay::Pause() {
  if (!reader_) return E_UNEXPECTED;
  if (failed(onOpenDevice(&platform::AudioDevice::pause))) return E_FAIL;
  status_ = PlayStatus::Paused;
  return reader_->pause();
}

HRESULT CAudioPlay::Resume() {
  if (!reader_) return E_UNEXPECTED;
  if (failed(onOpenDevice(&platform::AudioDevice::restart))) return E_FAIL;
  status_ = PlayStatus::Playing;
  return reader_->resume();
}

HRESULT CAudioPlay::Close() {
  if (reader_) {
    stopRequested_ = true;
    stopTakingSamples();
    std::uint64_t ticket = expect(kClosed);
    if (HRESULT hr = reader_->close(); failed(hr)) {
      forgetPendingConfirmations();
      return hr;
    }
    waitFor(kClosed, ticket);
  }
  closeDevice(true);
  return S_OK;
}

HRESULT CAudioPlay::Exit() {
  // The decoder goes first: once it is gone no sample can reach the device.
  // One waiting for room stops waiting.
  stopTakingSamples();
  if (reader_) {
    dropReader();
    forgetPendingConfirmations();
  }
  closeDevice(false);
  source_.reset();
  stream_.reset();
  for (AudioBlock* block : strandedBlocks_) freeBlock(block);
  strandedBlocks_.clear();
  hasFormat_ = false;
  return S_OK;
}

HRESULT CAudioPlay::onOpenDevice(platform::MediaResult (platform::AudioDevice::*operation)()) {
  std::lock_guard lock(deviceMutex_);
  if (device_ && failed((device_.get()->*operation)())) return E_FAIL;
  return S_OK;
}

// ---------------------------------------------------------------- opening

HRESULT CAudioPlay::replaceReader() {
  dropReader();  // the old decoder confirms nothing more
  forgetPendingConfirmations();
  auto reader = platform_.createReader ? platform_.createReader() : nullptr;
  std::lock_guard lock(readerMutex_);
  reader_ = std::move(reader);
  return reader_ ? S_OK : E_FAIL;
}

void CAudioPlay::dropReader() {
  std::unique_ptr<platform::MediaReader> old;
  {
    std::lock_guard lock(readerMutex_);
    old = std::move(reader_);
  }
  old.reset();  // joins its thread, which may be asking for a stop meanwhile
}

HRESULT CAudioPlay::findAudioOutput() {
  int count = reader_->outputCount();
  for (int output = 0; output < count; ++output) {
    platform::MediaOutputFormat format = reader_->outputFormat(output);
    if (!format.audio) continue;
    audioOutput_ = output;
    waveFormat_ = {format.channels, format.samplesPerSecond, format.bitsPerSample};
    hasFormat_ = true;
    return S_OK;
  }
  return E_UNEXPECTED;
}

// ---------------------------------------------------------------- device and audio thread

HRESULT CAudioPlay::openDevice() {
  std::lock_guard lock(deviceMutex_);
  // Before any successful open there is no format to give the device.
  if (!hasFormat_ || !platform_.createDevice) return E_FAIL;
  auto device = platform_.createDevice();
  if (!device || failed(device->open(waveFormat_, *this))) return E_FAIL;
  device_ = std::move(device);
  std::lock_guard flow(flowMutex_);
  auto bytesPerSecond =
      static_cast<std::uint64_t>(waveFormat_.samplesPerSecond) * waveFormat_.channels * (waveFormat_.bitsPerSample / 8);
  leadBytes_ = static_cast<std::size_t>(bytesPerSecond * static_cast<std::uint64_t>(platform_.lead.count()) / 1000);
  segments_.clear();
  nextByte_ = 0;
  audioThread_ = std::thread([this] { audioThreadMain(); });
  return S_OK;
}

void CAudioPlay::closeDevice(bool reset) {
  {
    std::lock_guard lock(deviceMutex_);
    if (!device_) return;
    if (reset) device_->reset();
    // Closing returns what is still queued and posts Close, which ends
    // the audio thread once it has unprepared and freed those blocks.
    device_->close();
  }
  if (audioThread_.joinable()) audioThread_.join();
  std::lock_guard lock(deviceMutex_);
  device_.reset();
}

void CAudioPlay::onDeviceMessage(DeviceMessage message, AudioBlock* block) { postToAudioThread({message, block}); }

void CAudioPlay::postToAudioThread(DeviceMessageItem item) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(item);
  }
  queueChanged_.notify_one();
}

void CAudioPlay::audioThreadMain() {
  for (;;) {
    DeviceMessageItem item;
    {
      std::unique_lock lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return !queue_.empty(); });
      item = queue_.front();
      queue_.pop_front();
    }
    if (item.message == DeviceMessage::Close) return;
    if (item.message != DeviceMessage::Done || !item.block) continue;
    blockFinished(item.block);
  }
}

void CAudioPlay::blockFinished(AudioBlock* block) {
  HRESULT hr;
  {
    std::lock_guard lock(deviceMutex_);
    hr = device_->unprepare(*block);
    if (failed(hr)) strandedBlocks_.push_back(block);
    std::lock_guard flow(flowMutex_);
    queuedBytes_ -= std::min(queuedBytes_, block->length);
  }
  flowChanged_.notify_all();
  if (succeeded(hr))
    freeBlock(block);
  else
    Stop();
}

bool CAudioPlay::awaitRoom(std::size_t size) {
  std::unique_lock lock(flowMutex_);
  flowChanged_.wait(lock, [&] { return !takingSamples_ || queuedBytes_ == 0 || queuedBytes_ + size <= leadBytes_; });
  return takingSamples_;
}

// A block is one allocation: its header followed by a copy of the samples.
void CAudioPlay::queueBlock(std::uint64_t time, const std::uint8_t* data, std::size_t size) {
  void* memory = ::operator new(sizeof(AudioBlock) + size, std::nothrow);
  if (!memory) return;
  auto* block = new (memory) AudioBlock{};
  auto* bytes = reinterpret_cast<std::uint8_t*>(block + 1);
  std::memcpy(bytes, data, size);
  block->data = bytes;
  block->length = size;
  bool refused = false;
  {
    std::lock_guard lock(deviceMutex_);
    if (!device_ || !takingSamples_) {
      refused = !device_;
    } else if (failed(device_->prepare(*block))) {
      refused = true;
    } else if (failed(device_->write(*block))) {
      device_->unprepare(*block);
      refused = true;
    } else {
      std::lock_guard flow(flowMutex_);
      queuedBytes_ += size;
      // Segments wholly heard are forgotten, but the last one.
      std::uint64_t played = device_->playedBytes();
      while (segments_.size() > 1 && segments_[1].firstByte <= played) segments_.pop_front();
      segments_.push_back({nextByte_, size, time});
      nextByte_ += size;
      return;
    }
  }
  freeBlock(block);
  if (refused) Stop();
}

void CAudioPlay::freeBlock(AudioBlock* block) {
  block->~AudioBlock();
  ::operator delete(block);
}

// ---------------------------------------------------------------- decoder callbacks

void CAudioPlay::onStatus(ReaderStatus status, platform::MediaResult result) {
  switch (status) {
    case ReaderStatus::Error:
    case ReaderStatus::EndOfMedia:
      // An end reported before a later start was taken belongs to the old
      // position.  The status follows once the output has played it all.
      if (takingSamples_) {
        // Having decoded everything, the decoder knows the duration better
        // than the headers told it.
        if (status == ReaderStatus::EndOfMedia) noteDecodedDuration();
        endDelivered_ = true;
      }
      break;
    case ReaderStatus::Started:
      // Only the last of several starts (a seek bar dragged) plays, and
      // none that a stop has overtaken.  A decoder with nothing open
      // confirms its start with a failure.  A seek keeps a pause.
      if (--pendingStarts_ == 0 && !stopRequested_ && succeeded(result)) {
        {
          std::lock_guard lock(flowMutex_);
          takingSamples_ = true;
        }
        if (status_ != PlayStatus::Paused) status_ = PlayStatus::Playing;
      }
      {
        std::lock_guard lock(confirmMutex_);
        results_[kStarted] = result;
        ++received_[kStarted];
      }
      confirmed_.notify_all();
      break;
    case ReaderStatus::Opened:
    case ReaderStatus::Stopped:
    case ReaderStatus::Closed: {
      Confirmation kind = status == ReaderStatus::Opened    ? kOpened
                          : status == ReaderStatus::Stopped ? kStopped
                                                            : kClosed;
      {
        std::lock_guard lock(confirmMutex_);
        results_[kind] = result;
        ++received_[kind];
      }
      confirmed_.notify_all();
      break;
    }
  }
}

// A block counts as queued until the output has taken its last byte, so
// what is really left to play may be a whole block less than what is
// counted.  Pieces are queued in blocks of at most a quarter of the lead:
// while the decoder waits for room, at least half the lead is left to play.
// A longer piece (a WMA frame holds up to 0.7 s) would find room only once
// the output was nearly empty, and a hole would be heard.
void CAudioPlay::onSample(int output, std::uint64_t time, std::uint64_t, const std::uint8_t* data, std::size_t size) {
  if (output != audioOutput_) return;
  std::size_t frameBytes = static_cast<std::size_t>(waveFormat_.channels) * (waveFormat_.bitsPerSample / 8);
  std::uint64_t bytesPerSecond = static_cast<std::uint64_t>(waveFormat_.samplesPerSecond) * frameBytes;
  std::size_t most;
  {
    std::lock_guard lock(flowMutex_);
    most = std::max(leadBytes_ / 4 / std::max<std::size_t>(frameBytes, 1), std::size_t{1}) * frameBytes;
  }
  for (std::size_t done = 0; done < size;) {
    std::size_t part = std::min(most, size - done);
    if (!awaitRoom(part)) return;
    queueBlock(time + done * 10000000 / std::max<std::uint64_t>(bytesPerSecond, 1), data + done, part);
    done += part;
  }
}

void CAudioPlay::noteDecodedDuration() {
  std::lock_guard lock(readerMutex_);
  if (!reader_) return;
  if (std::optional<std::uint64_t> duration = reader_->duration()) duration_ = *duration;
}

// ---------------------------------------------------------------- what is heard

std::uint64_t CAudioPlay::playedBytes() const {
  std::lock_guard lock(deviceMutex_);
  return device_ ? device_->playedBytes() : 0;
}

std::uint64_t CAudioPlay::positionAt(std::uint64_t played) const {
  std::uint64_t position = positionBase_;
  std::uint64_t bytesPerSecond =
      static_cast<std::uint64_t>(waveFormat_.samplesPerSecond) * waveFormat_.channels * (waveFormat_.bitsPerSample / 8);
  for (const Segment& segment : segments_) {
    if (played < segment.firstByte || bytesPerSecond == 0) break;
    std::uint64_t into = std::min(played - segment.firstByte, segment.bytes);
    position = segment.time + into * 10000000 / bytesPerSecond;
  }
  std::uint64_t duration = duration_.load();
  return duration > 0 ? std::min(position, duration) : position;
}

std::uint64_t CAudioPlay::elapsed() const {
  std::uint64_t played = playedBytes();
  std::lock_guard lock(flowMutex_);
  return positionAt(played);
}

PlayStatus CAudioPlay::status() const {
  PlayStatus status = status_.load();
  if (status != PlayStatus::Playing || !endDelivered_) return status;
  std::uint64_t played = playedBytes();
  std::lock_guard lock(flowMutex_);
  return played >= nextByte_ ? PlayStatus::EndOfMedia : status;
}

// ---------------------------------------------------------------- confirmations

std::uint64_t CAudioPlay::expect(Confirmation kind) {
  std::lock_guard lock(confirmMutex_);
  return ++requested_[kind];
}

void CAudioPlay::forgetPendingConfirmations() {
  {
    std::lock_guard lock(confirmMutex_);
    for (int kind = 0; kind < kConfirmationKinds; ++kind) received_[kind] = requested_[kind];
    ++readerGeneration_;
    pendingStarts_ = 0;
  }
  confirmed_.notify_all();
}

HRESULT CAudioPlay::waitFor(Confirmation kind, std::uint64_t ticket) {
  std::unique_lock lock(confirmMutex_);
  std::uint64_t generation = readerGeneration_;
  while (received_[kind] < ticket) {
    if (readerGeneration_ != generation) return E_ABORT;
    if (platform_.dispatchOneEvent) {
      // One event of the owner's loop per slice; it may call us again.
      lock.unlock();
      platform_.dispatchOneEvent();
      lock.lock();
      if (received_[kind] >= ticket) break;
    }
    confirmed_.wait_for(lock, kWaitSlice);
  }
  if (readerGeneration_ != generation) return E_ABORT;
  return results_[kind];
}

}  // namespace vistrel::audio
