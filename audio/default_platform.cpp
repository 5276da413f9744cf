#include "audio/default_platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices_module.h"

namespace vistrel::audio {

namespace {

// Enough decoded ahead to ride out a busy moment, little enough to keep the
// memory of a long sound small.
constexpr int kDecodeLeadMilliseconds = 500;

constexpr const char* kModuleFile = "libvistrel_audio_devices_module.so";

// Beside the program (bin/../lib/vistrel/), where it was installed, and
// where it was built: a standalone program copied anywhere still finds it.
std::vector<std::string> moduleCandidates() {
    std::vector<std::string> candidates;
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back((program.parent_path() / ".." / "lib" / "vistrel" / kModuleFile).string());
    candidates.push_back(std::string(VISTREL_AUDIO_MODULE_INSTALLED_DIR) + "/" + kModuleFile);
    candidates.push_back(std::string(VISTREL_AUDIO_MODULE_BUILT_DIR) + "/" + kModuleFile);
    return candidates;
}

const DevicesModule* loadModule() {
    for (const std::string& path : moduleCandidates()) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        auto entry = reinterpret_cast<DevicesModuleEntry>(::dlsym(handle, kDevicesModuleEntry));
        if (entry) return entry();
    }
    std::fprintf(stderr, "vistrel: no sound: %s was not found\n", kModuleFile);
    return nullptr;
}

// Loaded once, on a thread of its own, by startLoadingAudioModule or the
// first decoder or output that needs it; kept for the process.
std::shared_future<const DevicesModule*>& module() {
    static std::shared_future<const DevicesModule*> loading = std::async(std::launch::async, loadModule).share();
    return loading;
}

// The player makes its first decoder when it is set up, at the program's
// start: this one takes the module's decoder only when it is first used.
class DeferredReader final : public platform::MediaReader {
public:
    platform::MediaResult open(platform::ByteStream& stream, platform::MediaReaderCallback& callback) override {
        return real() ? reader_->open(stream, callback) : platform::kMediaFail;
    }
    platform::MediaResult start(std::uint64_t time) override { return real() ? reader_->start(time) : platform::kMediaFail; }
    platform::MediaResult stop() override { return real() ? reader_->stop() : platform::kMediaFail; }
    platform::MediaResult pause() override { return real() ? reader_->pause() : platform::kMediaFail; }
    platform::MediaResult resume() override { return real() ? reader_->resume() : platform::kMediaFail; }
    platform::MediaResult close() override { return real() ? reader_->close() : platform::kMediaFail; }
    int outputCount() const override { return reader_ ? reader_->outputCount() : 0; }
    platform::MediaOutputFormat outputFormat(int output) const override {
        return reader_ ? reader_->outputFormat(output) : platform::MediaOutputFormat{};
    }
    std::optional<std::uint64_t> duration() const override { return reader_ ? reader_->duration() : std::nullopt; }
    std::optional<std::string> textAttribute(std::string_view name) const override {
        return reader_ ? reader_->textAttribute(name) : std::nullopt;
    }

private:
    bool real() {
        std::call_once(made_, [this] {
            if (const DevicesModule* devices = module().get())
                reader_.reset(devices->createReader(kDecodeLeadMilliseconds));
        });
        return reader_ != nullptr;
    }

    std::once_flag made_;
    std::unique_ptr<platform::MediaReader> reader_;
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
