// The Media Foundation MediaReader on the sound fixtures: sample for sample what the ffmpeg command decodes, seeks
// landing on the sample, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/mf/mf_media_reader.h"
#include "reader_recorder.h"
#include "test_files.h"

namespace vistrel::platform {
namespace {

using tests::kSecond;
using tests::Recorder;
using tests::WindowStream;

const std::string kFixtures = VISTREL_AUDIO_FIXTURES;
const std::string kReferences = VISTREL_AUDIO_REFERENCES;

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::string bytes = readBytes(kFixtures + "/" + name);
  return {bytes.begin(), bytes.end()};
}

// What the ffmpeg command decodes the fixture to (made by make_references.sh).
std::vector<std::int16_t> reference(const std::string& name) {
  std::string bytes = readBytes(kReferences + "/" + name + ".s16");
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where `heard` first differs from `expected` by more than one step (the
// rounding of a float decoder's output), or the shorter length.
std::size_t agreeingPrefix(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& expected,
                           std::size_t from) {
  std::size_t i = 0;
  while (i < heard.size() && from + i < expected.size() && std::abs(heard[i] - expected[from + i]) <= 1) ++i;
  return i;
}

// How many frames from `frame` the first 1000 frames of `heard` lie in
// `expected`: the offset within a tenth of a second where they differ least.
long landedOffset(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& expected, std::size_t frame,
                  int channels) {
  long best = 0;
  double least = 1e18;
  for (long offset = -4410; offset <= 4410; ++offset) {
    long from = (static_cast<long>(frame) + offset) * channels;
    if (from < 0 || from + 1000L * channels > static_cast<long>(expected.size()) ||
        heard.size() < 1000u * static_cast<std::size_t>(channels))
      continue;
    double sum = 0;
    for (long i = 0; i < 1000L * channels; ++i) sum += std::abs(heard[i] - expected[from + i]);
    if (sum < least) least = sum, best = offset;
  }
  return best;
}

struct Case {
  const char* file;
  int audioOutput;
  int channels;
  double seconds;  // the duration the header tells, as ffprobe reads it
  // How many frames the whole decode's length may differ from ffmpeg's:
  // wine's WMA decoder never gives its last frame and cuts a few from the
  // one before; Matroska's last block is cut by a few frames less.
  std::size_t tailSlack;
  // How many frames a seek may land off the sample: wine stamps the first
  // samples after a seek in a WMA file of several frames per packet whole
  // frames off, and a Matroska file tells no codec frame length to place
  // them by.  Measured, so that a change shows.
  long seekSlack;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

const Case kCases[] = {
    {"sine-1khz.mp3", 0, 1, 2.037551, 0, 0},
    {"chirp.mp3", 0, 1, 2.037551, 0, 0},
    {"sine-1khz.wma", 0, 1, 2.042, 2100, 0},
    {"chirp.wma", 0, 1, 2.042, 2100, 0},
    {"wma2_128k.wma", 0, 2, 14.466, 3100, 4096},
    // The MP3 in a Matroska file carries no LAME tag: nothing is trimmed.
    {"video-and-audio.mkv", 1, 1, 2.025, 32, 32},
};

class ReaderOnFixture : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    stream = std::make_unique<WindowStream>(fixture(GetParam().file));
    ASSERT_EQ(reader->open(*stream, recorder), kMediaOk);
    ASSERT_EQ(recorder.await(ReaderStatus::Opened), kMediaOk);
    expected = reference(GetParam().file);
    ASSERT_FALSE(expected.empty()) << "no reference decode of " << GetParam().file;
  }
  std::vector<std::int16_t> playFrom(std::uint64_t time) {
    recorder.clearSamples();
    EXPECT_EQ(reader->start(time), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Started), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
    return recorder.pcm();
  }

  std::unique_ptr<WindowStream> stream;
  Recorder recorder;
  std::unique_ptr<MediaReader> reader = mf::createMfMediaReader();
  std::vector<std::int16_t> expected;
};

TEST_P(ReaderOnFixture, DescribesItsOutputsAndDuration) {
  const Case& c = GetParam();
  ASSERT_EQ(reader->outputCount(), c.audioOutput + 1);
  for (int i = 0; i < reader->outputCount(); ++i) EXPECT_EQ(reader->outputFormat(i).audio, i == c.audioOutput);
  MediaOutputFormat audio = reader->outputFormat(c.audioOutput);
  EXPECT_EQ(audio.channels, c.channels);
  EXPECT_EQ(audio.samplesPerSecond, 44100);
  EXPECT_EQ(audio.bitsPerSample, 16);
  ASSERT_TRUE(reader->duration().has_value());
  EXPECT_NEAR(static_cast<double>(*reader->duration()) / kSecond, c.seconds, 0.001);
}

// From the start, after the end and again: every sample is ffmpeg's, the
// encoder's delay and padding trimmed, the pieces' times follow each other.
TEST_P(ReaderOnFixture, DecodesWhatFfmpegDecodes) {
  const Case& c = GetParam();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first play" : "after the end");
    std::vector<std::int16_t> heard = playFrom(0);
    std::size_t frames = heard.size() / static_cast<std::size_t>(c.channels);
    std::size_t expectedFrames = expected.size() / static_cast<std::size_t>(c.channels);
    EXPECT_LE(std::max(frames, expectedFrames) - std::min(frames, expectedFrames), c.tailSlack)
        << frames << " frames of " << expectedFrames;
    std::size_t same = agreeingPrefix(heard, expected, 0);
    EXPECT_EQ(same, std::min(heard.size(), expected.size())) << "differs from frame " << same / c.channels;
    auto pieces = recorder.samples();
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().time, 0u);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].output, c.audioOutput);
      EXPECT_NEAR(pieces[i].time, pieces[i - 1].time + pieces[i - 1].duration, 1);
    }
  }
}

// A seek lands on the very sample asked for (but for the measured slack):
// what follows is ffmpeg's decode from that sample on.  The chirps rise in
// pitch, so only one place fits.
TEST_P(ReaderOnFixture, SeeksLandOnTheSampleAskedFor) {
  const Case& c = GetParam();
  for (double seconds : {0.3, 0.777, 1.2345, 0.0}) {
    SCOPED_TRACE(seconds);
    auto time = static_cast<std::uint64_t>(seconds * kSecond);
    std::vector<std::int16_t> heard = playFrom(time);
    auto frame = static_cast<std::size_t>(std::llround(seconds * 44100));
    long landed = landedOffset(heard, expected, frame, c.channels);
    EXPECT_LE(std::abs(landed), c.seekSlack) << "landed " << landed << " frames off";
    std::size_t from = (frame + static_cast<std::size_t>(landed)) * static_cast<std::size_t>(c.channels);
    ASSERT_LT(from, expected.size());
    std::size_t same = agreeingPrefix(heard, expected, from);
    EXPECT_EQ(same, std::min(heard.size(), expected.size() - from)) << "differs from frame " << same / c.channels;
    auto pieces = recorder.samples();
    ASSERT_FALSE(pieces.empty());
    EXPECT_NEAR(pieces.front().time, time, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderOnFixture, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.file;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

TEST(MfMediaReader, SourcesThatAreNotPlayableAudioFailToOpen) {
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
    MediaResult result;
  };
  const Bad bad[] = {
      {"video only", fixture("video-only.mkv"), kMediaNoAudio},
      {"not media", fixture("README.md"), kMediaBadSource},
      {"empty", {}, kMediaBadSource},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    WindowStream stream(b.bytes);
    Recorder recorder;
    auto reader = mf::createMfMediaReader();
    ASSERT_EQ(reader->open(stream, recorder), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Opened), b.result);
    EXPECT_EQ(reader->outputCount(), 0);
    EXPECT_EQ(reader->start(0), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::Started), kMediaUnexpected);
  }
}

// Paused and resumed, and a source cut in the middle of its frames: each
// still delivers what it has and reports the end.
TEST(MfMediaReader, PausedAndCutSourcesPlayWhatTheyHaveToTheEnd) {
  struct Run {
    const char* file;
    double seconds;
  };
  for (Run run : {Run{"sine-1khz.mp3", 2.0}, Run{"truncated.mp3", 0.7}}) {
    SCOPED_TRACE(run.file);
    WindowStream stream(fixture(run.file));
    Recorder recorder;
    auto reader = mf::createMfMediaReader({std::chrono::milliseconds(100)});
    ASSERT_EQ(reader->open(stream, recorder), kMediaOk);
    ASSERT_EQ(recorder.await(ReaderStatus::Opened), kMediaOk);
    ASSERT_EQ(reader->start(0), kMediaOk);
    EXPECT_EQ(reader->pause(), kMediaOk);
    EXPECT_EQ(reader->resume(), kMediaOk);
    EXPECT_EQ(recorder.await(ReaderStatus::EndOfMedia), kMediaOk);
    EXPECT_NEAR(static_cast<double>(recorder.pcm().size()) / 44100, run.seconds, 0.06);
  }
}

TEST(MfMediaReader, StopFromTheSampleCallbackIsConfirmedAndCloseForgetsTheMedia) {
  WindowStream stream(fixture("sine-1khz.mp3"));
  Recorder recorder;
  auto reader = mf::createMfMediaReader();
  ASSERT_EQ(reader->open(stream, recorder), kMediaOk);
  ASSERT_EQ(recorder.await(ReaderStatus::Opened), kMediaOk);
  recorder.onFirstSample = [&] { EXPECT_EQ(reader->stop(), kMediaOk); };
  ASSERT_EQ(reader->start(0), kMediaOk);
  EXPECT_EQ(recorder.await(ReaderStatus::Stopped), kMediaOk);
  EXPECT_FALSE(recorder.saw(ReaderStatus::EndOfMedia));
  EXPECT_EQ(reader->close(), kMediaOk);
  EXPECT_EQ(recorder.await(ReaderStatus::Closed), kMediaOk);
  EXPECT_EQ(reader->outputCount(), 0);
  EXPECT_FALSE(reader->duration().has_value());
}

TEST(MfMediaReader, RequestsBeforeAnyOpenAreRejected) {
  auto reader = mf::createMfMediaReader();
  EXPECT_EQ(reader->start(0), kMediaUnexpected);
  EXPECT_EQ(reader->stop(), kMediaUnexpected);
  EXPECT_EQ(reader->close(), kMediaUnexpected);
}

}  // namespace
}  // namespace vistrel::platform
