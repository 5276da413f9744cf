// Loading the sound module on Windows: a DLL beside the program, the one
// place Windows programs carry their own libraries.
#include <windows.h>

#include <filesystem>

#include "audio/devices_module.h"
#include "platform/log.h"
#include "platform/program_path.h"
#include "text/system_path.h"

namespace vistrel::audio {

namespace {

constexpr const char* kModuleFile = "vistrel_audio_devices_module.dll";

}  // namespace

const DevicesModule* loadDevicesModule() {
  std::string program = platform::runningProgramPath();
  if (!program.empty()) {
    std::filesystem::path module = text::systemPath(program).parent_path() / kModuleFile;
    // Its own dependencies are looked for beside it, not in the folders of
    // the program's start.
    if (HMODULE handle = ::LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      auto entry = reinterpret_cast<DevicesModuleEntry>(::GetProcAddress(handle, kDevicesModuleEntry));
      if (entry) return entry();
    }
  }
  platform::logDiagnostic(noSoundDiagnostic(kModuleFile));
  return nullptr;
}

}  // namespace vistrel::audio
