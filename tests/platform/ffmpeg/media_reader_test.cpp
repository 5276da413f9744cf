// The FFmpeg MediaReader on media made in memory: outputs, playing, seeking and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/ffmpeg/ffmpeg_media_reader.h"
#include "reader_recorder.h"
#include "sine_media.h"
#include "tone.h"

namespace vistrel::platform {
namespace {

using tests::kSecond;
using tests::Recorder;
using tests::WindowStream;

// audioOutput is the index the audio output must have among the reader's outputs; the name labels
// the parameter in test names and output.
struct Case {
  const char* name;
  tests::SineMedia media;
  int audioOutput;
};
// Google Test prints a parameter through this, so failures show the case name rather than the
// media bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// MP3 where Debian's libavcodec can make one; WAV otherwise and in any case.
std::vector<Case> cases() {
  std::vector<Case> all = {
      {"wav_stereo", {"pcm_s16le", "wav", 2}, 0},
      {"nut_video_then_audio", {"pcm_s16le", "nut", 1, 2.0, true, true}, 1},
  };
  // MP3 is added only when the encoder exists, so the suite still runs without it.
  if (tests::hasEncoder("libmp3lame")) all.push_back({"mp3_mono", {"libmp3lame", "mp3", 1}, 0});
  return all;
}

class ReaderOnMedia : public testing::TestWithParam<Case> {
 protected:
  // Opening is asynchronous: open only accepts the request, and its real result arrives through
  // the recorder's Opened status.
  void SetUp() override {
    bytes = tests::makeSineMedia(GetParam().media);
    ASSERT_FALSE(bytes.empty());
    stream = std::make_unique<WindowStream>(bytes);
    ASSERT_EQ(reader->open(*stream, recorder), kMediaOk);
    ASSERT_EQ(recorder.await(ReaderStatus::Opened), kMediaOk);
  }
  // Plays from `from` to the end and checks what came out.
  void playAndCheck(std::uint64_t from) {
    // Clearing first keeps earlier plays out of this play's samples and pcm.
    recorder.clearSamples();
    ASSERT_EQ(reader->start(from), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Started), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
    auto samples = recorder.samples();
    ASSERT_FALSE(samples.empty());
    int channels = GetParam().media.channels;
    for (auto& s : samples) EXPECT_EQ(s.output, GetParam().audioOutput);
    // kSecond / 100 allows the first piece to start up to 10 ms from the requested time.
    EXPECT_NEAR(samples.front().time, from, kSecond / 100);
    for (std::size_t i = 1; i < samples.size(); ++i)
      EXPECT_NEAR(samples[i].time, samples[i - 1].time + samples[i - 1].duration, kSecond / 1000);
    // pcm is interleaved, so its size divided by channels gives frames, and frames divided by the
    // rate give seconds.
    double seconds = static_cast<double>(recorder.pcm().size() / channels) / tests::kSineRate;
    // Starting at 1.5 s leaves the media's length less 1.5 s to be played.
    double expected = GetParam().media.seconds - static_cast<double>(from) / kSecond;
    EXPECT_NEAR(seconds, expected, 0.06);
    EXPECT_NEAR(tests::listen(recorder.pcm(), channels, tests::kSineRate).frequency, tests::kSineFrequency, 15);
  }

  std::vector<std::uint8_t> bytes;
  std::unique_ptr<WindowStream> stream;
  Recorder recorder;
  // Declared last, the reader is destroyed first, before the recorder and stream it was opened
  // with.
  std::unique_ptr<MediaReader> reader = ffmpeg::createFfmpegMediaReader();
};

TEST_P(ReaderOnMedia, DescribesOutputsAndDuration) {
  // The audio output is the last one, so the output count is its index plus one.
  ASSERT_EQ(reader->outputCount(), GetParam().audioOutput + 1);
  for (int i = 0; i < reader->outputCount(); ++i) EXPECT_EQ(reader->outputFormat(i).audio, i == GetParam().audioOutput);
  MediaOutputFormat audio = reader->outputFormat(GetParam().audioOutput);
  EXPECT_EQ(audio.channels, GetParam().media.channels);
  EXPECT_EQ(audio.samplesPerSecond, tests::kSineRate);
  EXPECT_EQ(audio.bitsPerSample, 16);
  ASSERT_TRUE(reader->duration().has_value());
  EXPECT_NEAR(static_cast<double>(*reader->duration()) / kSecond, GetParam().media.seconds, 0.06);
}

TEST_P(ReaderOnMedia, PlaysToTheEndThenSeeksAndPlaysAgain) {
  playAndCheck(0);
  // Starting again after EndOfMedia must seek, first ahead to 1.5 s and then back to 0.
  playAndCheck(kSecond * 3 / 2);
  playAndCheck(0);
}

// A start while decoding, ahead of where it is or back before it: what
// follows it is what a play from the first sample gives from that sample on.
TEST_P(ReaderOnMedia, AStartWhileDecodingLandsOnTheSample) {
  // One uninterrupted play gives the reference pcm that each restart is compared against.
  ASSERT_EQ(reader->start(0), kMediaOk);
  ASSERT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
  const std::vector<std::int16_t> whole = recorder.pcm();
  const int channels = GetParam().media.channels;
  struct Move {
    std::uint64_t from, to;
  };
  // One move jumps ahead from 0 to 1.2345 s, the other goes back from 1.5 s to 0.3 s.
  for (Move move : {Move{0, kSecond * 12345 / 10000}, Move{kSecond * 3 / 2, kSecond * 3 / 10}}) {
    SCOPED_TRACE(std::to_string(move.from) + " then " + std::to_string(move.to));
    recorder.clearSamples();
    // The second start is issued from inside the first sample callback, while decoding is under
    // way.
    recorder.onFirstSample = [&] { EXPECT_EQ(reader->start(move.to), kMediaOk); };
    ASSERT_EQ(reader->start(move.from), kMediaOk);
    ASSERT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
    std::vector<tests::Sample> samples = recorder.samples();
    ASSERT_GE(samples.size(), 2u);
    // The first piece after the restart must be stamped with exactly the requested time.
    EXPECT_EQ(samples[1].time, move.to);
    // The piece delivered before the second start was taken.
    auto before = static_cast<std::size_t>(std::llround(samples[0].duration * 1e-7 * tests::kSineRate)) * channels;
    std::vector<std::int16_t> pcm = recorder.pcm();
    std::size_t at = static_cast<std::size_t>(std::llround(move.to * 1e-7 * tests::kSineRate)) * channels;
    // What follows the restart must equal the reference pcm from the requested sample to its end,
    // in length and in every sample.
    ASSERT_EQ(pcm.size() - before, whole.size() - at);
    EXPECT_TRUE(std::equal(pcm.begin() + static_cast<std::ptrdiff_t>(before), pcm.end(),
                           whole.begin() + static_cast<std::ptrdiff_t>(at)));
  }
}

TEST_P(ReaderOnMedia, StopFromTheSampleCallbackIsConfirmed) {
  // Stopping from inside the callback must still produce a Stopped status, and no EndOfMedia after
  // it.
  recorder.onFirstSample = [&] { EXPECT_EQ(reader->stop(), kMediaOk); };
  ASSERT_EQ(reader->start(0), kMediaOk);
  EXPECT_EQ(recorder.await(ReaderStatus::Stopped), kMediaOk);
  EXPECT_FALSE(recorder.saw(ReaderStatus::EndOfMedia));
  EXPECT_EQ(reader->close(), kMediaOk);
  EXPECT_EQ(recorder.await(ReaderStatus::Closed), kMediaOk);
  // After close, the reader reports no outputs and no duration.
  EXPECT_EQ(reader->outputCount(), 0);
  EXPECT_FALSE(reader->duration().has_value());
}

INSTANTIATE_TEST_SUITE_P(Media, ReaderOnMedia, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaReader, SourcesThatAreNotPlayableAudioFailToOpen) {
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
    MediaResult result;
  };
  std::vector<std::uint8_t> truncated = tests::makeSineMedia({"pcm_s16le", "wav", 1});
  // Twenty bytes leave the file cut off inside its header.
  truncated.resize(20);
  const Bad bad[] = {
      {"video only", tests::makeSineMedia({"", "nut", 1, 1.0, false}), kMediaNoAudio},
      {"not media", std::vector<std::uint8_t>(4096, 0), kMediaBadSource},
      {"cut inside its header", truncated, kMediaBadSource},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ASSERT_FALSE(b.bytes.empty());
    WindowStream stream(b.bytes);
    Recorder recorder;
    auto reader = ffmpeg::createFfmpegMediaReader();
    // open accepts even bad sources; the refusal comes through the Opened status.
    ASSERT_EQ(reader->open(stream, recorder), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Opened), b.result);
    EXPECT_EQ(reader->outputCount(), 0);
    // start is accepted, but on a source that failed to open its Started status reports
    // kMediaUnexpected.
    EXPECT_EQ(reader->start(0), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Started), kMediaUnexpected);
  }
}

// A reader handing over 100 ms pieces, paused and resumed, and a source cut
// in the middle of its samples: each still delivers what it has and reports
// the end.
TEST(MediaReader, PacedAndCutSourcesPlayWhatTheyHaveToTheEnd) {
  std::vector<std::uint8_t> whole = tests::makeSineMedia({"pcm_s16le", "wav", 1, 0.5});
  // The cut copy keeps the first half of the bytes, which is about 0.25 s of mono sound.
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  struct Run {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    ffmpeg::ReaderOptions options;
    double seconds;
  };
  const Run runs[] = {
      {"batched", whole, {std::chrono::milliseconds(100)}, 0.5},
      {"cut", cut, {}, 0.25},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    WindowStream stream(run.bytes);
    Recorder recorder;
    auto reader = ffmpeg::createFfmpegMediaReader(run.options);
    ASSERT_EQ(reader->open(stream, recorder), kMediaOk);
    ASSERT_EQ(recorder.await(ReaderStatus::Opened), kMediaOk);
    ASSERT_EQ(reader->start(0), kMediaOk);
    // Pausing and resuming straight after start must not lose samples or keep EndOfMedia from
    // being reported.
    EXPECT_EQ(reader->pause(), kMediaOk);
    EXPECT_EQ(reader->resume(), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
    // The media is mono, so pcm size divided by the rate gives seconds directly.
    EXPECT_NEAR(static_cast<double>(recorder.pcm().size()) / tests::kSineRate, run.seconds, 0.01);
    EXPECT_NEAR(tests::listen(recorder.pcm(), 1, tests::kSineRate).frequency, tests::kSineFrequency, 15);
  }
}

TEST(MediaReader, RequestsBeforeAnyOpenAreRejected) {
  auto reader = ffmpeg::createFfmpegMediaReader();
  // Before any open, each request is refused directly by its return value.
  EXPECT_EQ(reader->start(0), kMediaUnexpected);
  EXPECT_EQ(reader->stop(), kMediaUnexpected);
  EXPECT_EQ(reader->close(), kMediaUnexpected);
}

}  // namespace
}  // namespace vistrel::platform
