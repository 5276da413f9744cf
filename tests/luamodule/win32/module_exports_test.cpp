// git/core.dll as a Windows host loads it. Its export table holds the Lua
// entry points and the SHA-1 routines of git_core.h and nothing more: a DLL
// that loses its export marks exports every global name instead, internal
// routines with other signatures among them. Its Lua API comes from
// lua51.dll, the runtime of the host that loads it: a Lua of its own inside
// the module would work on the host's states with its own copies of the
// runtime's static data.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "git_core.h"
#include "lua_host.h"

namespace {

std::filesystem::path module_file() {
  std::wstring program(MAX_PATH, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  program.resize(length);
  return (std::filesystem::path(program).parent_path() / GIT_CORE_TEST_MODULE_FROM_PROGRAM).lexically_normal();
}

class ModuleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(module_file().c_str());
    ASSERT_NE(module_, nullptr) << module_file().string() << ": error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  template <typename T>
  T* routine(const char* name) const {
    return reinterpret_cast<T*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  const unsigned char* image() const { return reinterpret_cast<const unsigned char*>(module_); }

  const IMAGE_DATA_DIRECTORY& directory(int entry) const {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image());
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image() + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
  }

  // In the table's order, which the linker sorts for lookup by name.
  std::vector<std::string> exported_names() const {
    const IMAGE_DATA_DIRECTORY& entry = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (entry.Size == 0) return {};
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image() + entry.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(image() + exports->AddressOfNames);
    std::vector<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; i++)
      result.emplace_back(reinterpret_cast<const char*>(image() + names[i]));
    return result;
  }

  std::vector<std::string> imported_dlls() const {
    const IMAGE_DATA_DIRECTORY& entry = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    std::vector<std::string> result;
    if (entry.Size == 0) return result;
    for (auto import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image() + entry.VirtualAddress);
         import->Name != 0; import++)
      result.emplace_back(reinterpret_cast<const char*>(image() + import->Name));
    return result;
  }

  HMODULE module_ = nullptr;
};

TEST_F(ModuleExports, ExportsExactlyTheDocumentedInterface) {
  const std::vector<std::string> documented = {
      "SHA1_Final", "SHA1_Init", "SHA1_Transform",   "SHA1_Update", "init_bit",
      "init_sha",   "init_zlib", "luaopen_git_core", "sha_digest",
  };
  EXPECT_EQ(exported_names(), documented);
}

TEST_F(ModuleExports, ExportedSha1RoutinesGiveTheDigest) {
  auto init = routine<decltype(SHA1_Init)>("SHA1_Init");
  auto update = routine<decltype(SHA1_Update)>("SHA1_Update");
  auto final = routine<decltype(SHA1_Final)>("SHA1_Final");
  auto transform = routine<decltype(SHA1_Transform)>("SHA1_Transform");
  ASSERT_TRUE(init && update && final && transform);

  SHA1_CTX context;
  unsigned char digest[20];
  init(&context);
  update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  final(&context, digest);
  EXPECT_EQ(to_hex(std::string(reinterpret_cast<char*>(digest), 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");

  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // message length in bits
  uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  transform(state, block);
  EXPECT_EQ(state[0], 0xa9993e36u);
  EXPECT_EQ(state[4], 0x9cd0d89du);
}

TEST_F(ModuleExports, TakesTheLuaApiFromTheHostsRuntime) {
  std::vector<std::string> imports = imported_dlls();
  EXPECT_NE(std::find(imports.begin(), imports.end(), "lua51.dll"), imports.end()) << ::testing::PrintToString(imports);

  auto open = routine<int(lua_State*)>("luaopen_git_core");
  ASSERT_NE(open, nullptr);
  LuaHost lua;
  lua.preload_module(open);
  EXPECT_EQ(lua.eval_string("local core = require 'git.core' return core.tohex(core.bxor(0xf0, 0x0f)) .. "
                            "' ' .. (core.sha('abc'):gsub('.', function(c) return ('%02x'):format(c:byte()) end))"),
            "000000ff a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
