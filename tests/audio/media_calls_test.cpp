// "mediaplay" and stored sounds, played through SDL's disk driver: it writes
// what it plays to a file, in real time, without a sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/datacenter.h"
#include "app/media_play.h"
#include "audio/default_platform.h"
#include "await_status.h"
#include "reference_decode.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"
#include "tone.h"

namespace vistrel::app {
namespace {

using namespace std::chrono_literals;
using audio::PlayStatus;

const std::string kFixtures = VISTREL_AUDIO_FIXTURES;

TEST(PlayTime, FormatsMinutesSecondsAndHours) {
  struct Case {
    double elapsed, duration;
    const char* text;
  };
  for (Case c : {Case{0, 0, "00:00 / 00:00"}, Case{65.3, 210, "01:05 / 03:30"}, Case{3725, 4000, "1:02:05 / 1:06:40"},
                 Case{59.999, 3600, "00:59 / 1:00:00"}, Case{360000, 0, "100:00:00 / 00:00"}})
    EXPECT_EQ(formatPlayTime(static_cast<std::uint64_t>(c.elapsed * 1e7), static_cast<std::uint64_t>(c.duration * 1e7)),
              c.text);
}

class MediaCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    // The sounds in a datafile appended to a "program", so that the window
    // starts well inside the file.
    std::string datafile = dir.path("tunes.mk");
    {
      mkfile::Storage s = mkfile::Storage::open(datafile, mkfile::Mode::ReadWrite);
      mkfile::View files = s.getAs("box_files[id:I,filename:S,data:B]");
      auto add = [&](const char* name, const std::string& bytes) {
        files.add(mkfile::Row().setInt("id", files.size()).setString("filename", name).setBytes("data", bytes));
      };
      add("index.html", "<p>tunes</p>");
      add("Music/Sine.mp3", readBytes(kFixtures + "/sine-1khz.mp3"));
      add("sine.wma", readBytes(kFixtures + "/sine-1khz.wma"));
      add("empty.mp3", "");
      s.getAs("sys_info[name:S,value:B]").add(mkfile::Row().setString("name", "namespace").setBytes("value", "tunes"));
      s.commit();
    }
    writeBytes(program, std::string(4096, '\x7f') + readBytes(datafile));
    center = std::make_unique<DataCenter>(ui, codePage);
    center->databases().loadAppendedDatabases(program);
  }
  void TearDown() override {
    center.reset();
    audio::closeKeptOutput();
    unsetenv("SDL_DISKAUDIOFILE");
  }

  std::string mediaplay(const std::string& members) {
    return center->processPostedData(R"({"function":"mediaplay",)" + members + "}");
  }
  std::string play(const std::string& source) { return mediaplay(R"("action":"play","source":")" + source + "\""); }
  PlayStatus status() const { return center->audioPlayer()->status(); }
  bool awaitStatus(PlayStatus wanted) { return tests::awaitStatus(*center->audioPlayer(), wanted); }
  // Lets the last blocks play, closes the output (the driver then writes
  // its file out) and listens to what was played.
  std::string heardBytes() {
    std::this_thread::sleep_for(700ms);
    center.reset();
    audio::closeKeptOutput();
    return readBytes(output);
  }
  tests::Tone heard() { return tests::listen(heardBytes()); }

  TempDir dir;
  std::string output = dir.path("played.raw");
  std::string program = dir.path("program");
  vistrel::testing::ScriptedUserInterface ui;
  text::CodePage codePage = text::CodePage::utf8();
  std::unique_ptr<DataCenter> center;
};

TEST_F(MediaCalls, PlaysAStoredSoundInPlace) {
  for (const char* source : {"MEM://vistrel/TUNES/music/sine.MP3/", "mem://vistrel/tunes/sine.wma"}) {
    SCOPED_TRACE(source);
    if (!center) SetUp();
    EXPECT_EQ(play(source), "OK");
    EXPECT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    tests::Tone tone = heard();
    EXPECT_NEAR(tone.seconds, 2.0, 0.1);
    EXPECT_NEAR(tone.frequency, 1000, 15);
    EXPECT_EQ(tone.gaps, 0);
  }
}

TEST_F(MediaCalls, PausesResumesSeeksAndTellsThePlayTime) {
  EXPECT_EQ(mediaplay(R"("action":"fmttime")"),
            "[\n   {\n      \"duration\" : 0,\n      \"elapsed\" : 0,\n      \"fmttime\" : \"00:00 / 00:00\",\n"
            "      \"status\" : \"no media\"\n   }\n]\n");
  ASSERT_EQ(play("mem://vistrel/tunes/music/sine.mp3"), "OK");
  ASSERT_TRUE(awaitStatus(PlayStatus::Playing));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(mediaplay(R"("action":"pause")"), "OK");
  std::uint64_t pausedAt = center->audioPlayer()->elapsed();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(center->audioPlayer()->elapsed(), pausedAt);
  std::string time = mediaplay(R"("action":"fmttime")");
  EXPECT_NE(time.find("\"status\" : \"paused\""), std::string::npos) << time;
  EXPECT_NE(time.find("\"duration\" : 20"), std::string::npos) << time;  // about 2000 ms
  EXPECT_NE(time.find(" / 00:02\""), std::string::npos) << time;

  EXPECT_EQ(mediaplay(R"("action":"resume")"), "OK");
  EXPECT_EQ(status(), PlayStatus::Playing);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(mediaplay(R"("action":"seek","pos":1500.9)"), "OK");  // 1500 ms
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_GE(center->audioPlayer()->elapsed(), 19'000'000u);
  tests::Tone tone = heard();
  // About 0.6 s before the pause, then up to the seek, then the last 0.5 s:
  // far less than the whole 2 s sound would add. The disk driver writes by
  // its own timer, which falls behind on a busy machine, hence the margin.
  EXPECT_EQ(tone.gaps, 1);
  EXPECT_GT(tone.seconds, 0.7);
  EXPECT_LT(tone.seconds, 1.9);
  // Each cut leaves a 10 ms slice partly silent, which lowers the estimate.
  EXPECT_NEAR(tone.frequency, 1000, 30);
}

// Sounds whose timestamps jump, start late or overlap the frames before
// them (WMA files from another encoder) play as the ffmpeg command decodes
// them, without a stall or a hole; the page is told what is heard, and once
// the end is heard the duration is what was played.
TEST_F(MediaCalls, PlaysWhatFfmpegDecodesAndTellsWhatIsHeard) {
  struct Case {
    const char* file;
    int channels;
  };
  for (Case c : {Case{"jump.wma", 1}, Case{"late.wma", 1}, Case{"sine-1khz.wma", 1}, Case{"sine-1khz.mp3", 1},
                 Case{"wma2_128k.wma", 2}, Case{"wmalossless.wma", 2}}) {
    SCOPED_TRACE(c.file);
    if (!center) SetUp();
    std::string path = kFixtures + "/" + c.file;
    std::vector<std::int16_t> reference = tests::referenceDecode(path, c.channels);
    ASSERT_FALSE(reference.empty()) << "the ffmpeg command is needed";
    const double seconds = static_cast<double>(reference.size() / c.channels) / 44100;

    // The output starts between the call and its answer: what it has played
    // is bounded by the time since the call above and since the answer below.
    // SDL's disk driver waits whole milliseconds per buffer (92 ms for 4,096
    // frames of 92.9 ms), so it plays up to 1 % fast.
    auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(play(path), "OK");
    auto answered = std::chrono::steady_clock::now();
    // Right after the answer: the new sound plays, with its duration.
    std::string time = mediaplay(R"("action":"fmttime")");
    EXPECT_NE(time.find("\"status\" : \"playing\""), std::string::npos) << time;
    const std::uint64_t duration = center->audioPlayer()->duration();
    EXPECT_NE(time.find("\"duration\" : " + std::to_string(duration / 10000)), std::string::npos) << time;

    // At every poll the position is that of what the output plays: the disk
    // driver plays at about real time (by its own timer) from about the answer on.
    double endedAt = 0;
    double endedSinceAsked = 0;
    int polls = 0;
    while (endedAt == 0) {
      std::this_thread::sleep_for(10ms);
      auto polled = std::chrono::steady_clock::now();
      double wall = std::chrono::duration<double>(polled - answered).count();
      double sinceAsked = std::chrono::duration<double>(polled - asked).count();
      PlayStatus now = status();
      double elapsed = center->audioPlayer()->elapsed() / 1e7;
      EXPECT_LE(center->audioPlayer()->elapsed(), center->audioPlayer()->duration());
      if (now == PlayStatus::EndOfMedia) {
        endedAt = wall;
        endedSinceAsked = sinceAsked;
        EXPECT_NEAR(elapsed, seconds, 0.001);
        EXPECT_NEAR(center->audioPlayer()->duration() / 1e7, seconds, 0.001);
      } else {
        ASSERT_EQ(now, PlayStatus::Playing);
        ASSERT_LT(wall, 20) << "the sound never ended";
        EXPECT_LE(elapsed, sinceAsked * 1.01 + 0.05) << "ahead of the output after " << wall << " s";
        // The driver's own timer falls behind on a busy machine; the output
        // with it.
        EXPECT_GE(elapsed, wall - 0.25) << "behind the output after " << wall << " s";
        ++polls;
      }
    }
    EXPECT_GT(polls, 50);
    // The end is told once the last sample has been played, not before.
    EXPECT_GE(endedSinceAsked * 1.01, seconds - 0.02);
    EXPECT_LT(endedAt, seconds + 0.25);

    // Sample for sample what the ffmpeg command decodes, and nothing else.
    std::string played = heardBytes();
    std::vector<std::int16_t> output(played.size() / 2);
    std::memcpy(output.data(), played.data(), output.size() * 2);
    auto firstSound = [](const std::vector<std::int16_t>& pcm) {
      return std::find_if(pcm.begin(), pcm.end(), [](std::int16_t v) { return v != 0; }) - pcm.begin();
    };
    auto lastSound = [](const std::vector<std::int16_t>& pcm) {
      return pcm.rend() - std::find_if(pcm.rbegin(), pcm.rend(), [](std::int16_t v) { return v != 0; });
    };
    long from = firstSound(output), referenceFrom = firstSound(reference);
    long length = lastSound(reference) - referenceFrom;
    ASSERT_EQ(lastSound(output) - from, length);
    EXPECT_TRUE(std::equal(reference.begin() + referenceFrom, reference.begin() + referenceFrom + length,
                           output.begin() + from));
  }
}

// A seek while paused moves the position and stays paused; resume plays from
// there.  A seek to or past the end ends the sound at its duration.
TEST_F(MediaCalls, SeekKeepsAPause) {
  ASSERT_EQ(play("mem://vistrel/tunes/music/sine.mp3"), "OK");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(mediaplay(R"("action":"pause")"), "OK");
  EXPECT_EQ(mediaplay(R"("action":"seek","pos":1500)"), "OK");
  for (int look = 0; look < 2; ++look) {
    EXPECT_EQ(status(), PlayStatus::Paused);
    EXPECT_EQ(center->audioPlayer()->elapsed(), 15'000'000u);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(mediaplay(R"("action":"resume")"), "OK");
  EXPECT_EQ(status(), PlayStatus::Playing);
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_EQ(mediaplay(R"("action":"seek","pos":1500)"), "OK");
  EXPECT_EQ(mediaplay(R"("action":"seek","pos":60000)"), "OK");
  EXPECT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_EQ(center->audioPlayer()->elapsed(), center->audioPlayer()->duration());
  // About 0.3 s, nothing while paused, then the last 0.5 s once resumed.
  tests::Tone tone = heard();
  EXPECT_EQ(tone.gaps, 1);
  EXPECT_NEAR(tone.seconds, 0.8, 0.1);
}

TEST_F(MediaCalls, StopEndsTheSound) {
  ASSERT_EQ(play("mem://vistrel/tunes/music/sine.mp3"), "OK");
  ASSERT_TRUE(awaitStatus(PlayStatus::Playing));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(mediaplay(R"("action":"stop")"), "OK");
  EXPECT_EQ(status(), PlayStatus::Stopped);
  EXPECT_LT(heard().seconds, 0.9);
}

TEST_F(MediaCalls, FailuresAreToldAndLeaveTheCurrentSound) {
  ASSERT_EQ(play("mem://vistrel/tunes/music/sine.mp3"), "OK");
  ASSERT_TRUE(awaitStatus(PlayStatus::Playing));
  struct Case {
    std::string members, answer, message;
  };
  for (const Case& c : std::vector<Case>{
           {R"("action":"play","source":"mem://vistrel//song.mp3")",
            "Error: cannot play mem://vistrel//song.mp3: the database name is empty", "数据库名不能为空"},
           {R"("action":"play","source":"mem://vistrel/tunes/NoSuch.mp3")",
            R"(Error: cannot play mem://vistrel/tunes/NoSuch.mp3: no stored file is named "nosuch.mp3")",
            "Not found mem://vistrel/tunes/nosuch.mp3 in DB"},
           {R"("action":"PLAY")", "", ""},
           {R"("source":"x.mp3")", "", ""},
           {R"("action":"play")", R"(Error: member "source" is empty: there is nothing to play)", ""},
           {R"("action":"seek","pos":"soon")", R"(Error: member "pos" must be an integer, not a string)", ""},
       }) {
    SCOPED_TRACE(c.members);
    ui.messages.clear();
    EXPECT_EQ(mediaplay(c.members), c.answer);
    EXPECT_EQ(ui.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(status(), PlayStatus::Playing);
  }
  // Found but not playable: the sound before is stopped, the page is told
  // why and the user sees the message box.
  std::string picture = dir.path("picture.mp3");
  writeBytes(picture, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(3000, '\x55'));
  for (auto [source, reason] : std::vector<std::pair<std::string, std::string>>{
           {"mem://vistrel/tunes/empty.mp3", "it is not a sound file that can be read"},
           {"/no/such/file.mp3", "the file cannot be read"},
           {"mem://vistrel/tunes/index.html", "it is not a sound file that can be read"},
           {picture, "it holds no sound that can be decoded"},
       }) {
    SCOPED_TRACE(source);
    ui.messages.clear();
    EXPECT_EQ(play(source), "Error: cannot play " + source + ": " + reason);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"error open"});
    EXPECT_EQ(status(), PlayStatus::Stopped);
  }
}

TEST_F(MediaCalls, PlaysDiskFilesByTheirOwnName) {
  std::string path = dir.path("Short Sine.MP3");
  copyFile(kFixtures + "/truncated.mp3", path);
  EXPECT_EQ(play(path), "OK");
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_NEAR(heard().seconds, 0.75, 0.1);
}

TEST_F(MediaCalls, PlaysAChangedSoundFromMemoryBeforeItIsCommitted) {
  // The file holds the short sound; the row now holds the long one, which
  // has no bytes in the file yet.
  std::string path = dir.path("notes.mk");
  {
    mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
    s.getAs("box_files[id:I,filename:S,data:B]")
        .add(mkfile::Row().setString("filename", "tone.mp3").setBytes("data", readBytes(kFixtures + "/truncated.mp3")));
    s.commit();
  }
  mkfile::Storage* notes = center->databases().openDatabase(path, "notes", store::OpenMode::ReadWrite);
  ASSERT_NE(notes, nullptr);
  notes->view("box_files").setBytes(0, "data", readBytes(kFixtures + "/sine-1khz.mp3"));
  EXPECT_EQ(play("mem://vistrel/notes/tone.mp3"), "OK");
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_NEAR(heard().seconds, 2.0, 0.1);
}

TEST_F(MediaCalls, WithoutAnOutputDeviceNothingBreaks) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(play("mem://vistrel/tunes/music/sine.mp3"),
            "Error: cannot play mem://vistrel/tunes/music/sine.mp3: no sound output could be opened");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_NE(status(), PlayStatus::Playing);
  EXPECT_EQ(mediaplay(R"("action":"pause")"), "OK");
  EXPECT_EQ(mediaplay(R"("action":"stop")"), "OK");
}

}  // namespace
}  // namespace vistrel::app
