// Loading the sound module on Linux: a shared object found beside the
// program, where it was installed, or where it was built.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/devices_module.h"
#include "platform/log.h"
#include "platform/program_path.h"

namespace vistrel::audio {

namespace {

constexpr const char* kModuleFile = "libvistrel_audio_devices_module.so";

// Beside the program (bin/../lib/PROGRAM/, where an application's package
// puts the module of the runtime it carries, or bin/../lib/vistrel/), where
// it was installed, and where it was built: a standalone program copied
// anywhere still finds it.
std::vector<std::string> moduleCandidates() {
  std::vector<std::string> candidates;
  std::string program = platform::runningProgramPath();
  if (!program.empty()) {
    std::filesystem::path lib = std::filesystem::path(program).parent_path() / ".." / "lib";
    candidates.push_back((lib / std::filesystem::path(program).filename() / kModuleFile).string());
    candidates.push_back((lib / "vistrel" / kModuleFile).string());
  }
  candidates.push_back(std::string(VISTREL_AUDIO_MODULE_INSTALLED_DIR) + "/" + kModuleFile);
  candidates.push_back(std::string(VISTREL_AUDIO_MODULE_BUILT_DIR) + "/" + kModuleFile);
  return candidates;
}

}  // namespace

const DevicesModule* loadDevicesModule() {
  for (const std::string& path : moduleCandidates()) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    auto entry = reinterpret_cast<DevicesModuleEntry>(::dlsym(handle, kDevicesModuleEntry));
    if (entry) return entry();
  }
  platform::logDiagnostic(noSoundDiagnostic(kModuleFile));
  return nullptr;
}

}  // namespace vistrel::audio
