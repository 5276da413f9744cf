// The Media Foundation MediaReader: a source reader decoding a ByteStream to 16-bit samples on a thread.
#include "platform/mf/mf_media_reader.h"

#include <windows.h>
// Media Foundation's headers need windows.h first.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/encoder_delay.h"
#include "platform/mf/byte_stream_istream.h"

// In mfplat since Windows 7; mingw-w64's mfidl.h leaves it out.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byteStream);

namespace vistrel::platform::mf {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::int64_t kSecond = 10000000;  // in 100-ns units
// A seek lands near the time asked for, not on it; starting this far earlier
// gives the decoder its warm-up, and the samples before the target are
// dropped.
constexpr std::int64_t kSeekPreRoll = kSecond / 2;

std::int64_t framesIn(std::int64_t time, int rate) { return (time * rate + kSecond / 2) / kSecond; }
std::int64_t timeOf(std::int64_t frames, int rate) { return (frames * kSecond + rate / 2) / rate; }

struct Command {
  enum Kind { Open, Start, Stop, Pause, Resume, Close } kind;
  std::uint64_t time = 0;
  ByteStream* stream = nullptr;
  MediaReaderCallback* callback = nullptr;
};

// An audio stream of the source and where its delivery stands.
struct AudioOutput {
  int output = 0;  // the stream's index, also its output's
  int channels = 0;
  int rate = 0;
  bool floats = false;  // the reader gives 32-bit floats, which we round
  bool ended = false;
  // Since the last start: the target, the decoder frame the next decoded
  // frame is (from the first sample's time; beyond that counted, so a jump
  // in the source's timestamps never shows), and the samples not yet handed
  // over with how many were handed over before them.
  std::int64_t target = 0;
  std::optional<std::int64_t> nextFrame;
  std::vector<std::uint8_t> pending;
  std::int64_t handedOver = 0;

  std::size_t frameBytes() const { return static_cast<std::size_t>(channels) * 2; }
};

class MfMediaReader final : public MediaReader {
 public:
  explicit MfMediaReader(ReaderOptions options) : options_(options) {
    worker_ = std::thread([this] { run(); });
  }

  ~MfMediaReader() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  MediaResult open(ByteStream& stream, MediaReaderCallback& callback) override {
    std::lock_guard lock(mutex_);
    hasCallback_ = true;
    post(Command{Command::Open, 0, &stream, &callback});
    return kMediaOk;
  }
  MediaResult start(std::uint64_t time) override { return request(Command{Command::Start, time}); }
  MediaResult stop() override { return request(Command{Command::Stop}); }
  MediaResult pause() override { return request(Command{Command::Pause}); }
  MediaResult resume() override { return request(Command{Command::Resume}); }
  MediaResult close() override { return request(Command{Command::Close}); }

  int outputCount() const override {
    std::lock_guard lock(infoMutex_);
    return static_cast<int>(formats_.size());
  }
  MediaOutputFormat outputFormat(int output) const override {
    std::lock_guard lock(infoMutex_);
    if (output < 0 || output >= static_cast<int>(formats_.size())) return {};
    return formats_[output];
  }
  std::optional<std::uint64_t> duration() const override {
    std::lock_guard lock(infoMutex_);
    return duration_;
  }
  // Media Foundation's source reader offers no tags.
  std::optional<std::string> textAttribute(std::string_view) const override { return std::nullopt; }

 private:
  // Requests before the first open() have nobody to confirm them to.
  MediaResult request(Command command) {
    std::lock_guard lock(mutex_);
    if (!hasCallback_) return kMediaUnexpected;
    post(command);
    return kMediaOk;
  }

  void post(Command command) {
    commands_.push_back(command);
    wake_.notify_all();
  }

  void run() {
    bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    bool started = SUCCEEDED(::MFStartup(MF_VERSION, MFSTARTUP_LITE));
    for (;;) {
      std::optional<Command> command;
      {
        std::unique_lock lock(mutex_);
        if (!delivering()) wake_.wait(lock, [&] { return quit_ || !commands_.empty(); });
        if (quit_) break;
        if (!commands_.empty()) {
          command = commands_.front();
          commands_.pop_front();
        }
      }
      if (command)
        handle(*command, started);
      else
        step();
    }
    closeMedia();
    if (started) ::MFShutdown();
    if (com) ::CoUninitialize();
  }

  bool delivering() const { return playing_ && !paused_; }

  void report(ReaderStatus status, MediaResult result) {
    if (callback_) callback_->onStatus(status, result);
  }

  void handle(const Command& command, bool started) {
    switch (command.kind) {
      case Command::Open:
        closeMedia();
        callback_ = command.callback;
        report(ReaderStatus::Opened, started ? openMedia(*command.stream) : kMediaFail);
        break;
      case Command::Start:
        report(ReaderStatus::Started, startAt(command.time));
        break;
      case Command::Stop:
        playing_ = false;
        report(ReaderStatus::Stopped, reader_ ? kMediaOk : kMediaUnexpected);
        break;
      case Command::Pause:
        paused_ = true;
        break;
      case Command::Resume:
        paused_ = false;
        break;
      case Command::Close:
        closeMedia();
        report(ReaderStatus::Closed, kMediaOk);
        break;
    }
  }

  // --- opening ---

  MediaResult openMedia(ByteStream& stream) {
    trim_ = trimFromSource(stream);
    if (!stream.seek(0)) return kMediaBadSource;
    source_ = new ByteStreamIStream(stream);
    ComPtr<IMFByteStream> bytes;
    if (FAILED(::MFCreateMFByteStreamOnStream(source_, &bytes))) {
      closeMedia();
      return kMediaFail;
    }
    if (FAILED(::MFCreateSourceReaderFromByteStream(bytes.Get(), nullptr, &reader_))) {
      closeMedia();
      return kMediaBadSource;
    }
    std::vector<MediaOutputFormat> formats;
    reader_->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
    for (DWORD index = 0;; ++index) {
      ComPtr<IMFMediaType> native;
      if (FAILED(reader_->GetNativeMediaType(index, 0, &native))) break;
      MediaOutputFormat format;
      if (std::optional<AudioOutput> audio = openAudio(index, native.Get())) {
        format = {true, audio->channels, audio->rate, 16};
        audio_.push_back(*audio);
      }
      formats.push_back(format);
    }
    if (audio_.empty()) {
      closeMedia();
      return kMediaNoAudio;
    }
    std::optional<std::uint64_t> duration;
    PROPVARIANT value;
    ::PropVariantInit(&value);
    if (SUCCEEDED(reader_->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &value)) &&
        value.vt == VT_UI8 && value.uhVal.QuadPart > 0)
      duration = value.uhVal.QuadPart;
    ::PropVariantClear(&value);
    std::lock_guard lock(infoMutex_);
    formats_ = std::move(formats);
    duration_ = duration;
    return kMediaOk;
  }

  // Asks the reader for 16-bit PCM of an audio stream, at most stereo.
  std::optional<AudioOutput> openAudio(DWORD index, IMFMediaType* native) {
    GUID major{};
    UINT32 channels = 0, rate = 0;
    if (FAILED(native->GetMajorType(&major)) || major != MFMediaType_Audio ||
        FAILED(native->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
        FAILED(native->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) || channels == 0 || rate == 0)
      return std::nullopt;
    channels = std::min<UINT32>(channels, 2);
    // A decoder of floats gives them as they are: the reader's own
    // conversion to 16 bits dithers, so its samples are not the decoder's.
    GUID subtype{};
    bool floats = SUCCEEDED(native->GetGUID(MF_MT_SUBTYPE, &subtype)) && subtype == MFAudioFormat_Float;
    UINT32 bits = floats ? 32 : 16;
    ComPtr<IMFMediaType> pcm;
    if (FAILED(::MFCreateMediaType(&pcm))) return std::nullopt;
    pcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    pcm->SetGUID(MF_MT_SUBTYPE, floats ? MFAudioFormat_Float : MFAudioFormat_PCM);
    pcm->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    pcm->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    pcm->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    pcm->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8);
    pcm->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * bits / 8 * rate);
    if (FAILED(reader_->SetCurrentMediaType(index, nullptr, pcm.Get()))) return std::nullopt;
    // What the reader settled on.
    ComPtr<IMFMediaType> current;
    UINT32 currentBits = 0;
    if (FAILED(reader_->GetCurrentMediaType(index, &current)) ||
        FAILED(current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
        FAILED(current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) ||
        FAILED(current->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &currentBits)) || currentBits != bits)
      return std::nullopt;
    reader_->SetStreamSelection(index, TRUE);
    AudioOutput audio;
    audio.output = static_cast<int>(index);
    audio.channels = static_cast<int>(channels);
    audio.rate = static_cast<int>(rate);
    audio.floats = floats;
    return audio;
  }

  void closeMedia() {
    playing_ = false;
    paused_ = false;
    audio_.clear();
    reader_.Reset();
    if (source_) {
      source_->detach();
      source_->Release();
      source_ = nullptr;
    }
    std::lock_guard lock(infoMutex_);
    formats_.clear();
    duration_.reset();
  }

  // --- playing ---

  MediaResult startAt(std::uint64_t time) {
    if (!reader_) return kMediaUnexpected;
    // The decoder's output begins with the frames to skip: the sound's time
    // t is the reader's t plus theirs.
    auto target = static_cast<std::int64_t>(time);
    std::int64_t skip = timeOf(trim_.skip, audio_.front().rate);
    PROPVARIANT position;
    ::PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = std::max<std::int64_t>(0, target + skip - kSeekPreRoll);
    if (FAILED(reader_->SetCurrentPosition(GUID_NULL, position))) return kMediaFail;
    for (AudioOutput& audio : audio_) {
      audio.ended = false;
      audio.target = target;
      audio.nextFrame.reset();
      audio.pending.clear();
      audio.handedOver = 0;
    }
    // A start while paused moves the position and stays paused.
    playing_ = true;
    return kMediaOk;
  }

  AudioOutput* audioOf(DWORD index) {
    for (AudioOutput& audio : audio_)
      if (audio.output == static_cast<int>(index)) return &audio;
    return nullptr;
  }

  // Reads one sample of any stream and delivers what it holds.
  void step() {
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> sample;
    HRESULT hr = reader_->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &index, &flags, &time, &sample);
    if (FAILED(hr) || (flags & MF_SOURCE_READERF_ERROR)) {
      for (AudioOutput& audio : audio_) handOver(audio);
      playing_ = false;
      report(ReaderStatus::Error, FAILED(hr) ? hr : kMediaFail);
      return;
    }
    AudioOutput* audio = audioOf(index);
    if (audio && sample) deliver(*audio, time, sample.Get());
    if (audio && (flags & MF_SOURCE_READERF_ENDOFSTREAM)) {
      audio->ended = true;
      handOver(*audio);
    }
    if (std::all_of(audio_.begin(), audio_.end(), [](const AudioOutput& a) { return a.ended; })) {
      playing_ = false;
      report(ReaderStatus::EndOfMedia, kMediaOk);
    }
  }

  void deliver(AudioOutput& audio, LONGLONG time, IMFSample* sample) {
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&data, nullptr, &length))) return;
    std::size_t sampleBytes = audio.floats ? 4 : 2;
    auto frames = static_cast<std::int64_t>(length / (sampleBytes * static_cast<std::size_t>(audio.channels)));
    if (!audio.nextFrame) audio.nextFrame = firstFrame(audio, sample, time, frames);
    std::int64_t first = *audio.nextFrame;
    *audio.nextFrame += frames;
    // Of these frames of the decoder's output, those of the sound from the
    // target on are kept.
    std::int64_t from = std::max(first, trim_.skip + framesIn(audio.target, audio.rate));
    std::int64_t to = trim_.end ? std::min(first + frames, *trim_.end) : first + frames;
    if (from < to) {
      auto values = static_cast<std::size_t>(to - from) * static_cast<std::size_t>(audio.channels);
      std::size_t at = static_cast<std::size_t>(from - first) * static_cast<std::size_t>(audio.channels);
      std::size_t before = audio.pending.size();
      audio.pending.resize(before + values * 2);
      auto* out = reinterpret_cast<std::int16_t*>(audio.pending.data() + before);
      if (audio.floats)
        toSixteenBits(reinterpret_cast<const float*>(data) + at, values, out);
      else
        std::memcpy(out, reinterpret_cast<const std::int16_t*>(data) + at, values * 2);
    }
    buffer->Unlock();
    if (timeOf(static_cast<std::int64_t>(audio.pending.size() / audio.frameBytes()), audio.rate) >=
        options_.batch.count() * 10000)
      handOver(audio);
  }

  // Rounded as libswresample rounds a decoder's floats.
  static void toSixteenBits(const float* in, std::size_t count, std::int16_t* out) {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<std::int16_t>(std::clamp<long>(std::lrintf(in[i] * 32768.0f), -32768, 32767));
  }

  // Which frame of the decoder's output the first sample after a start
  // begins with.  After a seek the reader cuts that sample to begin at the
  // time asked for, and stamps it with that time rounded to a millisecond
  // in a WMA file, which can be a frame or so off: where the codec's frames
  // lie is exact, and that sample ends where a codec frame does.
  std::int64_t firstFrame(const AudioOutput& audio, IMFSample* sample, LONGLONG time, std::int64_t frames) const {
    if (trim_.frameLength == 0) return framesIn(time, audio.rate);
    LONGLONG duration = 0;
    if (FAILED(sample->GetSampleDuration(&duration))) duration = timeOf(frames, audio.rate);
    std::int64_t end = framesIn(time + duration, audio.rate);
    std::int64_t grid = trim_.frameLength;
    return (end + grid / 2) / grid * grid - frames;
  }

  void handOver(AudioOutput& audio) {
    if (audio.pending.empty()) return;
    auto frames = static_cast<std::int64_t>(audio.pending.size() / audio.frameBytes());
    auto timeAfter = [&](std::int64_t count) { return audio.target + timeOf(count, audio.rate); };
    std::int64_t time = timeAfter(audio.handedOver);
    audio.handedOver += frames;
    if (callback_)
      callback_->onSample(audio.output, static_cast<std::uint64_t>(time),
                          static_cast<std::uint64_t>(timeAfter(audio.handedOver) - time), audio.pending.data(),
                          audio.pending.size());
    audio.pending.clear();
  }

  const ReaderOptions options_;

  // Requests, shared with the calling threads.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  bool quit_ = false;
  bool hasCallback_ = false;

  // What callers may read about the open media.
  mutable std::mutex infoMutex_;
  std::vector<MediaOutputFormat> formats_;
  std::optional<std::uint64_t> duration_;

  // Owned by the worker thread.
  MediaReaderCallback* callback_ = nullptr;
  ByteStreamIStream* source_ = nullptr;
  ComPtr<IMFSourceReader> reader_;
  Trim trim_;
  std::vector<AudioOutput> audio_;
  bool playing_ = false;
  bool paused_ = false;

  std::thread worker_;
};

}  // namespace

std::unique_ptr<MediaReader> createMfMediaReader(ReaderOptions options) {
  return std::make_unique<MfMediaReader>(options);
}

}  // namespace vistrel::platform::mf
