// Making small media files of a sine tone in memory with FFmpeg.
#include "sine_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <numbers>

namespace vistrel::tests {
namespace {

// Sends one frame, or nullptr to flush as at 227, then drains every packet the encoder has ready.
// Timestamps are rescaled from the codec's 1/44100 time base to the stream's, since
// avformat_write_header may have changed the stream's time base.
void writeEncoded(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return;
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) >= 0) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    av_interleaved_write_frame(format, packet);
  }
  av_packet_free(&packet);
}

// One raw YUV420P 16x16 frame is 256 luma bytes plus two 8x8 chroma planes, 384 bytes in all,
// filled with a byte ramp. Its timestamps count frames at 25 per second before rescaling. Every
// frame is a key frame, as raw video has no references.
void writeVideoFrame(AVFormatContext* format, AVStream* stream, std::int64_t index) {
  AVPacket* packet = av_packet_alloc();
  av_new_packet(packet, 16 * 16 * 3 / 2);
  for (int i = 0; i < packet->size; ++i) packet->data[i] = static_cast<std::uint8_t>(i);
  packet->pts = packet->dts = index;
  packet->duration = 1;
  packet->flags |= AV_PKT_FLAG_KEY;
  packet->stream_index = stream->index;
  av_packet_rescale_ts(packet, AVRational{1, 25}, stream->time_base);
  av_interleaved_write_frame(format, packet);
  av_packet_free(&packet);
}

// Amplitude 0.5 leaves headroom. At 44100 Hz a 1000 Hz period is 44.1 samples, so sample 11 gives
// about 0.5, the peak.
double sineAt(std::int64_t sample) {
  return 0.5 * std::sin(2 * std::numbers::pi * kSineFrequency * static_cast<double>(sample) / kSineRate);
}

// Samples are numbered from `first`, so the tone runs on across frames without a phase jump. Each
// channel gets the same value. Planar formats use one plane per channel at slot i. Packed formats
// interleave in plane 0: stereo sample 3, channel 1 goes to slot 7.
void fillFrame(AVFrame* frame, std::int64_t first) {
  for (int i = 0; i < frame->nb_samples; ++i) {
    double value = sineAt(first + i);
    for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
      bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
      int slot = planar ? i : i * frame->ch_layout.nb_channels + c;
      std::uint8_t* plane = frame->extended_data[planar ? c : 0];
      switch (frame->format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          // 0.5 * 32767 puts the 16-bit peak near 16383.
          reinterpret_cast<std::int16_t*>(plane)[slot] = static_cast<std::int16_t>(value * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          reinterpret_cast<std::int32_t*>(plane)[slot] = static_cast<std::int32_t>(value * 2147483647.0);
          break;
        default:  // float, packed or planar
          reinterpret_cast<float*>(plane)[slot] = static_cast<float>(value);
          break;
      }
    }
  }
}

}  // namespace

// Lets tests skip cases whose encoder this libavcodec lacks.
bool hasEncoder(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

std::vector<std::uint8_t> makeSineMedia(const SineMedia& media) {
  std::vector<std::uint8_t> bytes;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, media.muxer.c_str(), nullptr) < 0) return bytes;
  // A dynamic buffer keeps the whole file in memory; it is collected at 235.
  if (avio_open_dyn_buf(&format->pb) < 0) return bytes;

  AVStream* video = nullptr;
  // Creating video first gives it stream index 0. Without audio the file is video only. Raw video
  // needs no encoder, so its parameters are set by hand.
  if (media.videoFirst || !media.withAudio) {
    video = avformat_new_stream(format, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->width = 16;
    video->codecpar->height = 16;
    video->codecpar->format = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, 25};
  }

  AVCodecContext* codec = nullptr;
  AVStream* audio = nullptr;
  if (media.withAudio) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(media.encoder.c_str());
    if (!encoder) return bytes;
    codec = avcodec_alloc_context3(encoder);
    codec->sample_rate = kSineRate;
    // Uses the encoder's first listed sample format, or S16 when it lists none.
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&codec->ch_layout, media.channels);
    codec->bit_rate = 128000;
    codec->time_base = AVRational{1, kSineRate};
    // Must be set before avcodec_open2 so that containers wanting global headers get the codec's
    // extradata.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0) return bytes;
    audio = avformat_new_stream(format, nullptr);
    // Copied after opening, so the stream carries what the opened codec settled on.
    avcodec_parameters_from_context(audio->codecpar, codec);
    audio->time_base = codec->time_base;
  }
  if (avformat_write_header(format, nullptr) < 0) return bytes;

  // Total sample count: 2.0 seconds gives 88200.
  std::int64_t total = static_cast<std::int64_t>(media.seconds * kSineRate);
  if (codec) {
    AVFrame* frame = av_frame_alloc();
    // Encoders with a fixed frame size get that many samples per frame, shorter only at the end.
    // Those reporting 0, such as PCM, get 1024: 88200 samples become 86 full frames and one of
    // 136.
    int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    for (std::int64_t done = 0; done < total; done += frameSize) {
      frame->nb_samples = static_cast<int>(std::min<std::int64_t>(frameSize, total - done));
      frame->format = codec->sample_fmt;
      // av_frame_unref at 225 clears format, layout and buffer, so each pass sets them again.
      av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
      frame->sample_rate = kSineRate;
      av_frame_get_buffer(frame, 0);
      fillFrame(frame, done);
      // Pts counts samples, matching the codec time base of 1/44100.
      frame->pts = done;
      // Writes the video frames whose times fall before this block's end. With 1024-sample blocks,
      // the block at 0 writes none (25600/44100 is 0) and the block at 1024 writes frame 0.
      if (video)
        for (std::int64_t v = done * 25 / kSineRate; v < (done + frameSize) * 25 / kSineRate; ++v)
          writeVideoFrame(format, video, v);
      writeEncoded(format, codec, audio, frame);
      av_frame_unref(frame);
    }
    writeEncoded(format, codec, audio, nullptr);
    av_frame_free(&frame);
  } else {
    // Video only: 2.0 seconds gives 50 frames.
    for (std::int64_t v = 0; v < static_cast<std::int64_t>(media.seconds * 25); ++v) writeVideoFrame(format, video, v);
  }
  av_write_trailer(format);

  std::uint8_t* data = nullptr;
  // Returns the size and hands the buffer over; it is copied, then released with av_free.
  int size = avio_close_dyn_buf(format->pb, &data);
  bytes.assign(data, data + size);
  av_free(data);
  avcodec_free_context(&codec);
  avformat_free_context(format);
  return bytes;
}

}  // namespace vistrel::tests
