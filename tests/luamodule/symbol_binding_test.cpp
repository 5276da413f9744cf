// The module loaded into a process where libcrypto, loaded first and
// globally, also exports SHA1_Init and its siblings with another context
// layout. The module must keep using its own routines.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "git_core.h"
#include "lua_host.h"

namespace {

// A Lua expression that yields the input, paired with its expected SHA-1 digest in hex.
struct Vector {
  std::string lua_expression;
  std::string digest;
};

class SymbolBinding : public ::testing::Test {
 protected:
  // The library is loaded once per suite with RTLD_GLOBAL, so its symbols join the global lookup
  // scope ahead of the module. When the load fails, crypto_ stays null, and each test asserts on
  // it before going on.
  static void SetUpTestSuite() { crypto_ = dlopen(GIT_CORE_TEST_LIBCRYPTO, RTLD_NOW | RTLD_GLOBAL); }
  static void* crypto_;
};
void* SymbolBinding::crypto_ = nullptr;

TEST_F(SymbolBinding, LibcryptoReallyProvidesTheGlobalSha1Init) {
  ASSERT_NE(crypto_, nullptr) << dlerror();
  Dl_info info{};
  // dladdr names the file that the default lookup resolves SHA1_Init to. This proves libcrypto's
  // version is the global one, so the other tests really face the clash.
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "SHA1_Init"), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libcrypto"), std::string::npos) << info.dli_fname;
}

TEST_F(SymbolBinding, ShaGivesCorrectDigests) {
  ASSERT_NE(crypto_, nullptr) << dlerror();
  LuaHost lua;
  // The module is loaded through package.cpath as a shared object, not preloaded, so the dynamic
  // linker binds its symbols.
  ASSERT_EQ(lua.run("package.cpath = '" GIT_CORE_TEST_MODULE_DIR "/?.so'; core = require 'git.core'"), "");
  const Vector vectors[] = {
      {"''", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"'abc'", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"string.rep('a', 1000000)", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& v : vectors)
    EXPECT_EQ(to_hex(lua.eval_string("return core.sha(" + v.lua_expression + ")")), v.digest) << v.lua_expression;
}

TEST_F(SymbolBinding, ModuleExportsItsOwnRoutines) {
  ASSERT_NE(crypto_, nullptr) << dlerror();
  // RTLD_LOCAL keeps the module's symbols out of the global scope, and dlsym on the handle
  // searches the module itself.
  void* module = dlopen(GIT_CORE_TEST_MODULE_DIR "/git/core.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto init = reinterpret_cast<decltype(&SHA1_Init)>(dlsym(module, "SHA1_Init"));
  auto update = reinterpret_cast<decltype(&SHA1_Update)>(dlsym(module, "SHA1_Update"));
  auto final = reinterpret_cast<decltype(&SHA1_Final)>(dlsym(module, "SHA1_Final"));
  ASSERT_TRUE(init && update && final);
  // The module's SHA1_Init must be a different address from the globally resolved one.
  EXPECT_NE(reinterpret_cast<void*>(init), dlsym(RTLD_DEFAULT, "SHA1_Init"));

  // The context uses the layout declared in git_core.h. Only the module's own routines give the
  // right "abc" digest with it.
  SHA1_CTX context;
  unsigned char digest[20];
  init(&context);
  update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  final(&context, digest);
  EXPECT_EQ(to_hex(std::string(reinterpret_cast<char*>(digest), 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  dlclose(module);
}

}  // namespace
