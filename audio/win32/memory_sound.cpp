// MemorySound on Windows: a temporary file in the user's temporary folder,
// kept in the cache rather than written out, deleted once closed by all.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "audio/memory_sound.h"
#include "text/system_path.h"

namespace vistrel::audio {

namespace {

// A name no other sound of this process or another has: the process id and
// a count.
std::wstring freshName() {
  static std::atomic<unsigned> count{0};
  return L"vistrel-sound-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count) + L".tmp";
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD want = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(file, bytes.data(), want, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

MemorySound::MemorySound(std::string_view bytes) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::filesystem::path path = folder / freshName();
  // The player opens the file by path while this handle, set to delete the
  // file, is open: it must share deletion, as the store's files do.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  if (!writeAll(file, bytes)) {
    ::CloseHandle(file);
    return;
  }
  file_ = reinterpret_cast<std::intptr_t>(file);
  path_ = text::pathText(path);
}

MemorySound::~MemorySound() {
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

}  // namespace vistrel::audio
