// The FFmpeg MediaReader: demuxing, decoding and resampling a source to 16-bit samples on a thread.
#include "platform/ffmpeg/ffmpeg_media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/encoder_delay.h"

namespace vistrel::platform::ffmpeg {
namespace {

constexpr int kIoBufferSize = 32768;

struct Command {
  enum Kind { Open, Start, Stop, Pause, Resume, Close } kind;
  std::uint64_t time = 0;
  ByteStream* stream = nullptr;
  MediaReaderCallback* callback = nullptr;
};

struct AudioDecoder {
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  int channels = 0;
  int rate = 0;
  // Samples the decoder has given since the media's first one, and how many
  // of the next ones lie before the target of the last start.  A sample's
  // time is its count, never a timestamp: real files stamp their packets
  // in milliseconds that overlap or miss the frames' ends, and a decoder
  // restarted in the middle gives other frames than one that ran from the
  // start, so only a count from the first sample places it as the ffmpeg
  // command does.
  std::int64_t decoded = 0;
  std::int64_t samplesToDrop = 0;
  // Decoded samples not yet handed over, and how many were handed over
  // before them since the target.
  std::int64_t target = 0;
  std::vector<std::uint8_t> pending;
  std::int64_t handedOver = 0;

  ~AudioDecoder() {
    swr_free(&resampler);
    avcodec_free_context(&codec);
  }
};

struct MediaInfo {
  std::vector<MediaOutputFormat> outputs;
  std::optional<std::uint64_t> duration;
  std::map<std::string, std::string, std::less<>> tags;
};

class FfmpegMediaReader final : public MediaReader {
 public:
  explicit FfmpegMediaReader(ReaderOptions options) : options_(options) {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    worker_ = std::thread([this] { run(); });
  }

  ~FfmpegMediaReader() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    closeMedia();
    av_packet_free(&packet_);
    av_frame_free(&frame_);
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
    return static_cast<int>(info_.outputs.size());
  }
  MediaOutputFormat outputFormat(int output) const override {
    std::lock_guard lock(infoMutex_);
    if (output < 0 || output >= static_cast<int>(info_.outputs.size())) return {};
    return info_.outputs[output];
  }
  std::optional<std::uint64_t> duration() const override {
    std::lock_guard lock(infoMutex_);
    return info_.duration;
  }
  std::optional<std::string> textAttribute(std::string_view name) const override {
    std::lock_guard lock(infoMutex_);
    auto it = info_.tags.find(name);
    if (it == info_.tags.end()) return std::nullopt;
    return it->second;
  }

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
    for (;;) {
      std::optional<Command> command;
      {
        std::unique_lock lock(mutex_);
        if (!delivering()) wake_.wait(lock, [&] { return quit_ || !commands_.empty(); });
        if (quit_) return;
        if (!commands_.empty()) {
          command = commands_.front();
          commands_.pop_front();
        }
      }
      if (command)
        handle(*command);
      else
        step();
    }
  }

  bool delivering() const { return playing_ && !paused_; }

  void report(ReaderStatus status, MediaResult result) {
    if (callback_) callback_->onStatus(status, result);
  }

  void handle(const Command& command) {
    switch (command.kind) {
      case Command::Open:
        closeMedia();
        callback_ = command.callback;
        report(ReaderStatus::Opened, openMedia(*command.stream));
        break;
      case Command::Start:
        report(ReaderStatus::Started, startAt(command.time));
        break;
      case Command::Stop:
        playing_ = false;
        report(ReaderStatus::Stopped, format_ ? kMediaOk : kMediaUnexpected);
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

  // --- the source, seen through the byte stream ---

  static int readSource(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FfmpegMediaReader*>(opaque);
    std::size_t got = 0;
    if (!self->stream_->read(buffer, static_cast<std::size_t>(size), got)) return AVERROR(EIO);
    // libavformat reads 0 as "try again", never as the end.
    if (got == 0) return AVERROR_EOF;
    self->position_ += got;
    return static_cast<int>(got);
  }

  static std::int64_t seekSource(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FfmpegMediaReader*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // The window's length, not the file's: a wrong size gives a wrong
    // duration.
    std::int64_t size = static_cast<std::int64_t>(self->stream_->size());
    std::int64_t target;
    switch (whence) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        target = offset;
        break;
      case SEEK_CUR:
        target = self->position_ + offset;
        break;
      case SEEK_END:
        target = size + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (target < 0 || !self->stream_->seek(static_cast<std::uint64_t>(target))) return AVERROR(EIO);
    self->position_ = target;
    return target;
  }

  MediaResult openMedia(ByteStream& stream) {
    stream_ = &stream;
    position_ = 0;
    Trim trim = trimFromSource(stream);
    if (!stream.seek(0)) return kMediaBadSource;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &readSource, nullptr, &seekSource);
    format_ = avformat_alloc_context();
    if (!buffer || !io_ || !format_) {
      if (!io_) av_free(buffer);
      closeMedia();
      return kMediaFail;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {  // frees format_
      closeMedia();
      return kMediaBadSource;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) {
      closeMedia();
      return kMediaBadSource;
    }

    MediaInfo info;
    bool anyAudio = false;
    decoders_.resize(format_->nb_streams);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      decoders_[i] = openDecoder(format_->streams[i]);
      MediaOutputFormat output;
      if (decoders_[i]) {
        output = {true, decoders_[i]->channels, decoders_[i]->rate, 16};
        anyAudio = true;
      }
      info.outputs.push_back(output);
    }
    if (!anyAudio) {
      closeMedia();
      return kMediaNoAudio;
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      info.duration = static_cast<std::uint64_t>(format_->duration) * (10000000 / AV_TIME_BASE);
    // libavformat trims an MP3 encoder's delay and padding from the samples,
    // as its LAME tag tells, but counts them in the duration.
    if (trim.end && *trim.end > trim.skip)
      if (auto audio = std::find_if(decoders_.begin(), decoders_.end(), [](auto& d) { return d != nullptr; });
          audio != decoders_.end())
        info.duration = static_cast<std::uint64_t>(av_rescale(*trim.end - trim.skip, 10000000, (*audio)->rate));
    static constexpr std::pair<const char*, const char*> kTags[] = {
        {"Title", "title"}, {"Author", "artist"}, {"Author", "author"}, {"Copyright", "copyright"}};
    for (auto [name, key] : kTags)
      if (auto* entry = av_dict_get(format_->metadata, key, nullptr, 0); entry && !info.tags.count(name))
        info.tags.emplace(name, entry->value);
    std::lock_guard lock(infoMutex_);
    info_ = std::move(info);
    return kMediaOk;
  }

  static std::unique_ptr<AudioDecoder> openDecoder(AVStream* stream) {
    AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return nullptr;
    auto decoder = std::make_unique<AudioDecoder>();
    decoder->codec = avcodec_alloc_context3(codec);
    if (!decoder->codec || avcodec_parameters_to_context(decoder->codec, parameters) < 0) return nullptr;
    decoder->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder->codec, codec, nullptr) < 0) return nullptr;
    AVChannelLayout in = decoder->codec->ch_layout;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels == 0)
      av_channel_layout_default(&in, std::max(1, parameters->ch_layout.nb_channels));
    if (in.nb_channels <= 0 || decoder->codec->sample_rate <= 0) return nullptr;
    // More than two channels are mixed down to stereo.
    AVChannelLayout out;
    av_channel_layout_default(&out, std::min(in.nb_channels, 2));
    decoder->rate = decoder->codec->sample_rate;
    decoder->channels = out.nb_channels;
    if (swr_alloc_set_opts2(&decoder->resampler, &out, AV_SAMPLE_FMT_S16, decoder->rate, &in,
                            decoder->codec->sample_fmt, decoder->rate, 0, nullptr) < 0 ||
        swr_init(decoder->resampler) < 0)
      return nullptr;
    return decoder;
  }

  void closeMedia() {
    playing_ = false;
    paused_ = false;
    positioned_ = false;
    atEnd_ = false;
    decoders_.clear();
    avformat_close_input(&format_);  // leaves a custom I/O context to us
    if (io_) {
      av_freep(&io_->buffer);  // libavformat may have replaced our buffer
      avio_context_free(&io_);
    }
    stream_ = nullptr;
    std::lock_guard lock(infoMutex_);
    info_ = {};
  }

  MediaResult startAt(std::uint64_t time) {
    if (!format_) return kMediaUnexpected;
    // A start at or after where decoding is goes on decoding; one before it
    // (or after the end) decodes again from the first sample.
    bool rewind = atEnd_ || !positioned_;
    for (auto& decoder : decoders_)
      if (decoder && decoder->decoded > av_rescale(static_cast<std::int64_t>(time), decoder->rate, 10000000))
        rewind = true;
    if (rewind) rewindToFirstSample();
    for (auto& decoder : decoders_) {
      if (!decoder) continue;
      decoder->target = static_cast<std::int64_t>(time);
      decoder->samplesToDrop = av_rescale(decoder->target, decoder->rate, 10000000) - decoder->decoded;
      decoder->pending.clear();
      decoder->handedOver = 0;
    }
    // A start while paused moves the position and stays paused.
    playing_ = true;
    return kMediaOk;
  }

  void rewindToFirstSample() {
    std::int64_t origin = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (avformat_seek_file(format_, -1, INT64_MIN, origin, origin, 0) < 0)
      avio_seek(io_, 0, SEEK_SET);  // a source without an index: from its first byte
    for (auto& decoder : decoders_) {
      if (!decoder) continue;
      // Without the flush a decoder that saw the end stays silent.
      avcodec_flush_buffers(decoder->codec);
      decoder->decoded = 0;
    }
    atEnd_ = false;
    positioned_ = true;
  }

  // Reads one packet and delivers what it decodes to.
  void step() {
    int read = av_read_frame(format_, packet_);
    if (read < 0) {
      for (unsigned i = 0; i < decoders_.size(); ++i) {
        if (!decoders_[i]) continue;
        if (avcodec_send_packet(decoders_[i]->codec, nullptr) >= 0) drain(i);
        handOver(static_cast<int>(i), *decoders_[i]);
      }
      playing_ = false;
      atEnd_ = true;
      if (read == AVERROR_EOF || avio_feof(io_)) {
        noteDecodedDuration();
        report(ReaderStatus::EndOfMedia, kMediaOk);
      } else {
        report(ReaderStatus::Error, kMediaFail);
      }
      return;
    }
    unsigned index = static_cast<unsigned>(packet_->stream_index);
    // A damaged packet is skipped; the decoder picks up at the next one.
    if (index < decoders_.size() && decoders_[index] && avcodec_send_packet(decoders_[index]->codec, packet_) >= 0)
      drain(index);
    av_packet_unref(packet_);
  }

  // The headers' duration is an estimate (an encoder's padding, a file cut
  // short, a bit rate guessed from the first frames); once everything has
  // been decoded, what was decoded is the duration.
  void noteDecodedDuration() {
    std::int64_t longest = 0;
    for (auto& decoder : decoders_)
      if (decoder) longest = std::max(longest, av_rescale(decoder->decoded, 10000000, decoder->rate));
    if (longest == 0) return;
    std::lock_guard lock(infoMutex_);
    info_.duration = static_cast<std::uint64_t>(longest);
  }

  void drain(unsigned index) {
    AudioDecoder& decoder = *decoders_[index];
    while (avcodec_receive_frame(decoder.codec, frame_) >= 0) {
      deliver(static_cast<int>(index), decoder, frame_);
      av_frame_unref(frame_);
    }
  }

  void deliver(int output, AudioDecoder& decoder, AVFrame* frame) {
    decoder.decoded += frame->nb_samples;
    // Frames wholly before the target are only counted.
    if (decoder.samplesToDrop >= frame->nb_samples) {
      decoder.samplesToDrop -= frame->nb_samples;
      return;
    }
    int capacity = swr_get_out_samples(decoder.resampler, frame->nb_samples);
    if (capacity <= 0) return;
    std::size_t frameBytes = static_cast<std::size_t>(decoder.channels) * 2;
    std::size_t before = decoder.pending.size();
    decoder.pending.resize(before + static_cast<std::size_t>(capacity) * frameBytes);
    std::uint8_t* out = decoder.pending.data() + before;
    int samples = swr_convert(decoder.resampler, &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
    decoder.pending.resize(before + static_cast<std::size_t>(std::max(samples, 0)) * frameBytes);
    if (samples <= 0) return;
    std::int64_t drop = std::clamp<std::int64_t>(decoder.samplesToDrop, 0, samples);
    decoder.samplesToDrop -= drop;
    auto dropped = decoder.pending.begin() + static_cast<std::ptrdiff_t>(before);
    decoder.pending.erase(dropped, dropped + static_cast<std::ptrdiff_t>(drop * static_cast<std::int64_t>(frameBytes)));
    if (pendingDuration(decoder) >= options_.batch.count() * 10000) handOver(output, decoder);
  }

  static std::int64_t pendingDuration(const AudioDecoder& decoder) {
    std::size_t frameBytes = static_cast<std::size_t>(decoder.channels) * 2;
    return av_rescale(static_cast<std::int64_t>(decoder.pending.size() / frameBytes), 10000000, decoder.rate);
  }

  void handOver(int output, AudioDecoder& decoder) {
    if (decoder.pending.empty()) return;
    auto samples = static_cast<std::int64_t>(decoder.pending.size() / (static_cast<std::size_t>(decoder.channels) * 2));
    auto timeAfter = [&](std::int64_t count) { return decoder.target + av_rescale(count, 10000000, decoder.rate); };
    std::int64_t time = timeAfter(decoder.handedOver);
    decoder.handedOver += samples;
    if (callback_)
      callback_->onSample(output, static_cast<std::uint64_t>(time),
                          static_cast<std::uint64_t>(timeAfter(decoder.handedOver) - time), decoder.pending.data(),
                          decoder.pending.size());
    decoder.pending.clear();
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
  MediaInfo info_;

  // Owned by the worker thread.
  MediaReaderCallback* callback_ = nullptr;
  ByteStream* stream_ = nullptr;
  std::int64_t position_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  std::vector<std::unique_ptr<AudioDecoder>> decoders_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool playing_ = false;
  bool paused_ = false;
  // Decoding has run from the first sample, and has reached the end.
  bool positioned_ = false;
  bool atEnd_ = false;

  std::thread worker_;
};

}  // namespace

std::unique_ptr<MediaReader> createFfmpegMediaReader(ReaderOptions options) {
  return std::make_unique<FfmpegMediaReader>(options);
}

}  // namespace vistrel::platform::ffmpeg
