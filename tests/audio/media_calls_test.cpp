// "mediaplay" and stored sounds, played through SDL's disk driver: it writes
// what it plays to a file, in real time, without a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/datacenter.h"
#include "app/media_play.h"
#include "audio/default_platform.h"
#include "await_status.h"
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
  tests::Tone heard() {
    std::this_thread::sleep_for(700ms);
    center.reset();
    audio::closeKeptOutput();
    return tests::listen(readBytes(output));
  }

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
  std::uint64_t pausedAt = center->audioPlayer()->lastSampleTime();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(center->audioPlayer()->lastSampleTime(), pausedAt);
  std::string time = mediaplay(R"("action":"fmttime")");
  EXPECT_NE(time.find("\"status\" : \"paused\""), std::string::npos) << time;
  EXPECT_NE(time.find("\"duration\" : 20"), std::string::npos) << time;  // about 2000 ms
  EXPECT_NE(time.find(" / 00:02\""), std::string::npos) << time;

  EXPECT_EQ(mediaplay(R"("action":"resume")"), "OK");
  EXPECT_EQ(status(), PlayStatus::Playing);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(mediaplay(R"("action":"seek","pos":1500.9)"), "OK");  // 1500 ms
  ASSERT_TRUE(awaitStatus(PlayStatus::EndOfMedia));
  EXPECT_GE(center->audioPlayer()->lastSampleTime(), 19'000'000u);
  tests::Tone tone = heard();
  // About 0.6 s before the pause, then up to the seek, then the last 0.5 s.
  EXPECT_EQ(tone.gaps, 1);
  EXPECT_GT(tone.seconds, 1.0);
  EXPECT_LT(tone.seconds, 1.6);
  EXPECT_NEAR(tone.frequency, 1000, 20);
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
           {R"("action":"play","source":"mem://vistrel//song.mp3")", "OK", "数据库名不能为空"},
           {R"("action":"play","source":"mem://vistrel/tunes/NoSuch.mp3")", "OK",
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
  // Found but not playable: the sound before is stopped.
  for (const char* source : {"mem://vistrel/tunes/empty.mp3", "/no/such/file.mp3", "mem://vistrel/tunes/index.html"}) {
    SCOPED_TRACE(source);
    ui.messages.clear();
    EXPECT_EQ(play(source), "OK");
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
  EXPECT_EQ(play("mem://vistrel/tunes/music/sine.mp3"), "OK");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_NE(status(), PlayStatus::Playing);
  EXPECT_EQ(mediaplay(R"("action":"pause")"), "OK");
  EXPECT_EQ(mediaplay(R"("action":"stop")"), "OK");
}

}  // namespace
}  // namespace vistrel::app
