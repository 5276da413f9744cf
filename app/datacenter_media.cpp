// The media calls of the application state: "mediaplay" and the sounds that
// pages play, stored in a datafile or on disk.
#include <cstdio>

#include "app/datacenter.h"
#include "app/media_play.h"
#include "audio/memory_sound.h"
#include "platform/media_reader.h"
#include "platform/user_interface.h"
#include "protocol/mem_url.h"
#include "script/json_text.h"
#include "script/request.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::app {

namespace {

constexpr std::uint64_t kUnitsPerMillisecond = 10000;

std::string openFailure(com::HRESULT result) {
  switch (result) {
    case platform::kMediaBadSource:
      return "it is not a sound file that can be read";
    case platform::kMediaNoAudio:
      return "it holds no sound that can be decoded";
    case com::E_OUTOFMEMORY:
      return "out of memory";
    default:
      return "the file cannot be read";
  }
}

std::string formatTimePart(std::uint64_t time, const char* minutesAndSeconds) {
  std::uint64_t seconds = time / 10000000;
  unsigned hours = static_cast<unsigned>(seconds / 3600);
  unsigned rest = static_cast<unsigned>(seconds % 3600);
  char text[64];
  int length = 0;
  if (hours > 0) length = std::snprintf(text, sizeof text, "%u:", hours);
  std::snprintf(text + length, sizeof text - length, minutesAndSeconds, rest / 60, rest % 60);
  return text;
}

}  // namespace

std::string formatPlayTime(std::uint64_t elapsed, std::uint64_t duration) {
  return formatTimePart(elapsed, "%02u:%02u / ") + formatTimePart(duration, "%02u:%02u");
}

void DataCenter::startAudio(audio::AudioPlatform platform) {
  audioPlatform_ = std::move(platform);
  audioPlayer_ = std::make_unique<audio::CAudioPlay>(audioPlatform_);
  if (com::failed(audioPlayer_->Init())) ui_.showMessage(message::kErrorInit);
}

void DataCenter::stopAudio() {
  if (!audioPlayer_) return;
  audioPlayer_->Exit();
  audioPlayer_.reset();
  uncommittedSound_.reset();
}

std::string DataCenter::mediaPlay(const Json::Value& request) {
  if (!audioPlayer_) return "error";
  std::string action = script::memberText(request, "action");
  if (action == "fmttime") return playTimeAnswer();
  if (action == "stop") {
    audioPlayer_->Stop();
  } else if (action == "resume") {
    audioPlayer_->Resume();
  } else if (action == "pause") {
    audioPlayer_->Pause();
  } else if (action == "seek") {
    // A negative position starts at the beginning rather than past the end.
    std::int64_t position = std::max<std::int32_t>(0, script::memberInt(request, "pos"));
    audioPlayer_->Start(static_cast<std::uint64_t>(position) * kUnitsPerMillisecond);
  } else if (action == "play") {
    std::string source = script::memberText(request, "source");
    if (source.empty()) throw script::RequestError("member \"source\" is empty: there is nothing to play");
    if (std::string failure = playAudio(source); !failure.empty())
      throw script::RequestError("cannot play " + source + ": " + failure);
  } else {
    return {};
  }
  return "OK";
}

std::string DataCenter::playTimeAnswer() const {
  std::uint64_t elapsed = audioPlayer_->elapsed();
  std::uint64_t duration = audioPlayer_->duration();
  Json::Value time(Json::objectValue);
  time["duration"] = static_cast<Json::Int64>(duration / kUnitsPerMillisecond);
  time["elapsed"] = static_cast<Json::Int64>(elapsed / kUnitsPerMillisecond);
  time["fmttime"] = formatPlayTime(elapsed, duration);
  time["status"] = std::string(audio::statusWord(audioPlayer_->status()));
  Json::Value answer(Json::arrayValue);
  answer.append(time);
  return script::writeStyledJson(answer, codePage_);
}

std::string DataCenter::playAudio(std::string_view requested) {
  std::string source(requested);
  if (!source.empty() && source.back() == '/') source.pop_back();
  if (source.empty()) return "there is nothing to play";

  PlaybackWindow window;
  std::string lowered = codePage_.lowerAnsi(source);
  if (lowered.find(protocol::kMemUrlPrefix) != std::string::npos) {
    if (std::string failure = findStoredSound(lowered, window); !failure.empty()) return failure;
  } else {
    // A disk path is played as a whole, with its own letter case and forward
    // slashes: file names here are case-sensitive.
    window.path = source;
  }

  if (audioPlayer_) {
    audioPlayer_->Stop();
  } else {
    audioPlayer_ = std::make_unique<audio::CAudioPlay>(audioPlatform_);
    if (com::failed(audioPlayer_->Init())) ui_.showMessage(message::kErrorInit);
  }
  com::HRESULT opened = audioPlayer_->Open(window.path, window.start, window.length);
  // A sound chosen while this one was opening has taken over and plays.
  if (opened == com::E_ABORT) return {};
  if (com::failed(opened)) {
    ui_.showMessage(message::kErrorOpen);
    return openFailure(opened);
  }
  com::HRESULT started = audioPlayer_->Start(0);
  if (started == com::E_ABORT || com::succeeded(started)) return {};
  return "no sound output could be opened";
}

std::string DataCenter::findStoredSound(const std::string& source, PlaybackWindow& window) {
  std::string namespaceName = protocol::extractBetween(source, protocol::kMemUrlPrefix, "/");
  if (namespaceName.empty()) {
    ui_.showMessage(codePage_.utf8ToAnsi(protocol::message::kDatabaseNameEmpty));
    return "the database name is empty";
  }
  std::string prefix = std::string(protocol::kMemUrlPrefix) + namespaceName + "/";
  std::string fileName = protocol::extractBetween(source, prefix, "");
  mkfile::Storage* database = nullptr;
  std::string qualified = namespaceName + "." + std::string(protocol::kStoredFilesView);
  if (!databases_.resolveTableName(qualified, database) || !database)
    return "no open database is named \"" + namespaceName + "\"";

  mkfile::View files = database->view(protocol::kStoredFilesView);
  int row = store::findRowByText(files, "filename", fileName, codePage_);
  if (row < 0) {
    ui_.showMessage("Not found " + source + " in DB");
    return "no stored file is named \"" + fileName + "\"";
  }
  std::string_view bytes = files.getBytes(row, "data");
  std::optional<mkfile::ValueLocation> location = files.location(row, "data");
  // An empty value has no window of its own (length 0 would mean the rest of
  // the datafile's file); it is "played" from memory and fails to open.
  if (location && !bytes.empty()) {
    // Read in place: the window is where the bytes lie in the database's file.
    window.path = databases_.databasePath(database);
    window.start = database->baseOffset() + location->position;
    window.length = static_cast<std::int64_t>(bytes.size());
  } else {
    // Changed since the last commit: the file does not hold these bytes yet.
    uncommittedSound_ = std::make_unique<audio::MemorySound>(bytes);
    window.path = uncommittedSound_->path();
  }
  return {};
}

}  // namespace vistrel::app
