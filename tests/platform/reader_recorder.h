// What the reader tests drive a MediaReader with: a byte window inside foreign bytes, and a recorder of its reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/media_reader.h"

namespace vistrel::tests {

using platform::ByteStream;
using platform::MediaReaderCallback;
using platform::MediaResult;
using platform::ReaderStatus;

using namespace std::chrono_literals;
constexpr std::uint64_t kSecond = 10000000;  // in 100-ns units
// Only a safeguard against a hang; no test depends on how fast anything is.
constexpr auto kPatience = 20s;

// A window into a larger buffer, with bytes before and after that are not
// media, so a reader that looks past the window fails.
class WindowStream final : public ByteStream {
 public:
  explicit WindowStream(const std::vector<std::uint8_t>& media) {
    bytes_.assign(1000, 0xA5);
    bytes_.insert(bytes_.end(), media.begin(), media.end());
    bytes_.resize(bytes_.size() + 5000, 0x5A);
    length_ = media.size();
  }
  bool read(void* buffer, std::size_t size, std::size_t& got) override {
    got = std::min<std::size_t>(size, length_ - position_);
    std::memcpy(buffer, bytes_.data() + kStart + position_, got);
    position_ += got;
    return true;
  }
  bool seek(std::uint64_t position) override {
    if (position > length_) return false;
    position_ = position;
    return true;
  }
  std::uint64_t size() override { return length_; }

 private:
  static constexpr std::size_t kStart = 1000;
  std::vector<std::uint8_t> bytes_;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
};

struct Sample {
  int output;
  std::uint64_t time, duration;
};

class Recorder : public MediaReaderCallback {
 public:
  void onStatus(ReaderStatus status, MediaResult result) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back({status, result});
    changed_.notify_all();
  }
  void onSample(int output, std::uint64_t time, std::uint64_t duration, const std::uint8_t* data,
                std::size_t size) override {
    if (onFirstSample && samples_.empty()) onFirstSample();
    std::lock_guard lock(mutex_);
    samples_.push_back({output, time, duration});
    auto* pcm = reinterpret_cast<const std::int16_t*>(data);
    pcm_.insert(pcm_.end(), pcm, pcm + size / 2);
  }
  // Waits for the next `status` not yet taken and returns its result.
  MediaResult await(ReaderStatus status) {
    std::unique_lock lock(mutex_);
    MediaResult result = 1;
    bool seen = changed_.wait_for(lock, kPatience, [&] {
      for (auto it = statuses_.begin() + taken_; it != statuses_.end(); ++it)
        if (it->first == status) {
          result = it->second;
          taken_ = static_cast<std::size_t>(it - statuses_.begin()) + 1;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(seen) << "status " << static_cast<int>(status) << " never came";
    return result;
  }
  bool saw(ReaderStatus status) {
    std::lock_guard lock(mutex_);
    return std::any_of(statuses_.begin(), statuses_.end(), [&](auto& s) { return s.first == status; });
  }
  void clearSamples() {
    std::lock_guard lock(mutex_);
    samples_.clear();
    pcm_.clear();
  }
  std::vector<Sample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<std::int16_t> pcm() {
    std::lock_guard lock(mutex_);
    return pcm_;
  }
  std::function<void()> onFirstSample;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<ReaderStatus, MediaResult>> statuses_;
  std::size_t taken_ = 0;
  std::vector<Sample> samples_;
  std::vector<std::int16_t> pcm_;
};

}  // namespace vistrel::tests
