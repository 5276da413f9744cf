// The player's default platform: the sound module, loaded once and on demand.
#include "audio/default_platform.h"

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "audio/devices_module.h"

namespace vistrel::audio {

namespace {

// The decoder wakes about five times a second while a sound plays, not once
// per frame (a waking costs more than the decoding it does).
constexpr int kBatchMilliseconds = 200;

// Loaded once, on a thread of its own, by startLoadingAudioModule or the
// first decoder or output that needs it; kept for the process.
std::shared_future<const DevicesModule*>& module() {
  static std::shared_future<const DevicesModule*> loading = std::async(std::launch::async, loadDevicesModule).share();
  return loading;
}

// The player makes its first decoder when it is set up, at the program's
// start: this one takes the module's decoder only at its first open. Before
// that it answers requests as a decoder that never opened anything does.
class DeferredReader final : public platform::MediaReader {
 public:
  platform::MediaResult open(platform::ByteStream& stream, platform::MediaReaderCallback& callback) override {
    std::call_once(makeOnce_, [this] {
      if (const DevicesModule* devices = module().get()) reader_.reset(devices->createReader(kBatchMilliseconds));
      made_ = reader_ != nullptr;
    });
    return made_ ? reader_->open(stream, callback) : platform::kMediaFail;
  }
  platform::MediaResult start(std::uint64_t time) override { return made_ ? reader_->start(time) : notOpened; }
  platform::MediaResult stop() override { return made_ ? reader_->stop() : notOpened; }
  platform::MediaResult pause() override { return made_ ? reader_->pause() : notOpened; }
  platform::MediaResult resume() override { return made_ ? reader_->resume() : notOpened; }
  platform::MediaResult close() override { return made_ ? reader_->close() : notOpened; }
  int outputCount() const override { return made_ ? reader_->outputCount() : 0; }
  platform::MediaOutputFormat outputFormat(int output) const override {
    return made_ ? reader_->outputFormat(output) : platform::MediaOutputFormat{};
  }
  std::optional<std::uint64_t> duration() const override { return made_ ? reader_->duration() : std::nullopt; }
  std::optional<std::string> textAttribute(std::string_view name) const override {
    return made_ ? reader_->textAttribute(name) : std::nullopt;
  }

 private:
  static constexpr platform::MediaResult notOpened = platform::kMediaUnexpected;

  std::once_flag makeOnce_;
  std::unique_ptr<platform::MediaReader> reader_;
  // Set once reader_ is there; a stop may come from another thread.
  std::atomic<bool> made_{false};
};

}  // namespace

AudioPlatform defaultAudioPlatform(std::function<void()> dispatchOneEvent) {
  AudioPlatform platform;
  platform.createReader = [] { return std::make_unique<DeferredReader>(); };
  // Going from one sound to the next reuses the output instead of waiting
  // for SDL to close it and open it again.
  platform.createDevice = []() -> std::unique_ptr<platform::AudioDevice> {
    const DevicesModule* devices = module().get();
    return std::unique_ptr<platform::AudioDevice>(devices ? devices->createDevice(true) : nullptr);
  };
  platform.dispatchOneEvent = std::move(dispatchOneEvent);
  return platform;
}

void startLoadingAudioModule() { module(); }

void closeKeptOutput() {
  if (const DevicesModule* devices = module().get()) devices->closeKeptOutput();
}

}  // namespace vistrel::audio
