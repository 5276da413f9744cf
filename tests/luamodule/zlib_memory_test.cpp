// zlib's memory seen from the host's allocator: taken from the Lua state's
// allocator, collected at the pace it grows when streams are dropped, and a
// one-call inflate that peaks near twice its output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "git_core.h"
#include "lua_host.h"

namespace {

// A Lua allocator that counts the bytes it holds, keeps their peak and
// refuses blocks larger than `refuse_above`.
struct CountingAllocator {
  size_t held = 0;
  size_t peak = 0;
  size_t refuse_above = SIZE_MAX;

  static void* allocate(void* ud, void* block, size_t old_size, size_t new_size) {
    auto* self = static_cast<CountingAllocator*>(ud);
    if (new_size == 0) {
      std::free(block);
      self->held -= old_size;
      return nullptr;
    }
    if (new_size > old_size && new_size > self->refuse_above) return nullptr;
    void* moved = std::realloc(block, new_size);
    if (moved == nullptr) return nullptr;
    self->held = self->held - old_size + new_size;
    self->peak = std::max(self->peak, self->held);
    return moved;
  }
};

constexpr size_t kMiB = size_t{1} << 20;

class ZlibMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    lua.preload_module(luaopen_git_core);
    ASSERT_EQ(lua.run("core = require 'git.core'"), "");
  }
  size_t settled_held() {
    lua_gc(lua.get(), LUA_GCCOLLECT, 0);
    lua_gc(lua.get(), LUA_GCCOLLECT, 0);
    return allocator.held;
  }

  CountingAllocator allocator;
  LuaHost lua{CountingAllocator::allocate, &allocator};
};

TEST_F(ZlibMemory, StreamsTakeTheirMemoryFromTheStatesAllocator) {
  size_t before = settled_held();
  ASSERT_EQ(lua.run("d = core.deflate(); d(string.rep('abc', 1000))"), "");
  EXPECT_GT(allocator.held - before, 256 * 1024u) << "deflate's window, hash chains and buffers";
  ASSERT_EQ(lua.run("d()"), "");
  EXPECT_LT(settled_held() - before, 16 * 1024u) << "an ended stream gives its memory back";
}

TEST_F(ZlibMemory, AnAllocatorThatRefusesZlibsBlocksGivesOutOfMemory) {
  size_t before = settled_held();
  allocator.refuse_above = 32 * 1024;
  std::string error = lua.run("d = core.deflate()");
  EXPECT_EQ(error.rfind("OutOfMemory: not enough memory", 0), 0u) << error;
  allocator.refuse_above = SIZE_MAX;
  EXPECT_LT(settled_held() - before, 16 * 1024u) << "what zlib took before the refusal is given back";
}

// Without pacing, the collector would wait for the 16 MB of live Lua data to
// double while 1,000 dropped streams held 256 KB each.
TEST_F(ZlibMemory, DroppedStreamsAreCollectedAsTheirMemoryGrows) {
  ASSERT_EQ(lua.run("live = {}\n"
                    "for i = 1, 16384 do live[i] = string.rep(string.format('%08x', i), 128) end"),
            "");
  size_t before = settled_held();
  allocator.peak = allocator.held;
  ASSERT_EQ(lua.run("for n = 1, 1000 do core.deflate()(string.rep('dropped ', 100)) end"), "");
  EXPECT_LT(allocator.peak - before, 40 * kMiB);
}

TEST_F(ZlibMemory, OneCallInflatePeaksNearTwiceItsOutput) {
  std::string text;
  for (size_t i = 0; text.size() < 32 * kMiB; i++) text += "line " + std::to_string(i * 7919 % 100003) + " of a text\n";
  uLongf size = compressBound(text.size());
  std::string stream(size, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
            6);
  stream.resize(size);
  lua_pushlstring(lua.get(), stream.data(), stream.size());
  lua_setglobal(lua.get(), "stream");
  stream = std::string();

  size_t before = settled_held();
  allocator.peak = allocator.held;
  ASSERT_EQ(lua.run("out = core.inflate()(stream)"), "");
  EXPECT_EQ(lua.eval_string("return out") == text, true);
  EXPECT_LT(static_cast<double>(allocator.peak - before), 2.5 * static_cast<double>(text.size()));
}

}  // namespace
